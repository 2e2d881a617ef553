/*
 * Implements the clipboard over a data control protocol, preferring ext_data_control_v1 and
 * falling back to the wlroots one. Both go through one template device, whose protocol-specific
 * calls come from ExtProtocol or WlrProtocol. The device tracks the offers the compositor
 * announces and which of them is the current clipboard or primary selection. It keeps one Source
 * for each selection this program set, carrying the bytes to hand out. Every device call runs on
 * the connection's thread through runAndWait. capture asks the owner there to write each format
 * into a pipe, then reads all the pipes on the calling thread under one deadline; answers to other
 * programs go out on detached threads.
 */
#include "infra/wayland/WaylandPasteboard.h"

#include "ext-data-control-v1-client-protocol.h"
#include "infra/wayland/WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <thread>
#include <utility>
#include <wayland-client.h>

namespace vantry {
namespace {

using Formats = std::vector<std::pair<std::string, std::shared_ptr<const std::string>>>;

// Formats that describe a selection rather than hold content (XWayland passes X11's on).
bool isPseudoFormat(const std::string& format) {
    // Names are compared whole and with case, so "targets" is not treated as a pseudo format.
    static const std::array<std::string, 5> kPseudo{"TARGETS", "MULTIPLE", "TIMESTAMP",
                                                    "SAVE_TARGETS", "application/x-qt-image"};
    return std::find(kPseudo.begin(), kPseudo.end(), format) != kPseudo.end();
}

bool isTextFormat(const std::string& format) {
    // rfind at position 0 is a prefix test: "text/html" counts as text, "xtext/plain" does not.
    return format.rfind("text/", 0) == 0 || format == "UTF8_STRING" || format == "STRING" ||
           format == "TEXT";
}

// The formats of a text, as the applications on either toolkit ask for it.
Formats textFormats(const std::string& text) {
    // One shared buffer serves all five formats, so the text is stored once however many formats
    // point at it.
    const auto bytes = std::make_shared<const std::string>(text);
    Formats formats;
    for (const char* format :
         {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"}) {
        formats.emplace_back(format, bytes);
    }
    return formats;
}

// Hands the bytes to the reader on a thread of its own: a reader that takes its time (or
// never reads) must not hold up the connection.
void writeDetached(int fd, std::shared_ptr<const std::string> bytes) {
    // The thread owns fd and a reference to the bytes, so the bytes outlive a source cancelled
    // while the write is still going.
    std::thread([fd, bytes = std::move(bytes)] {
        // A reader that went away must not end the program with SIGPIPE.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // Blocked for this thread only: a write to a reader that closed then fails with EPIPE
        // instead of raising the signal.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // The fd may arrive non-blocking; the flag is cleared so write waits for a slow reader
        // instead of failing with EAGAIN.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        std::size_t offset = 0;
        while (offset < bytes->size()) {
            const ssize_t written = ::write(fd, bytes->data() + offset, bytes->size() - offset);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            // Zero, or any error but EINTR, ends the transfer; the reader keeps whatever was
            // written so far.
            if (written <= 0) {
                break;
            }
            offset += static_cast<std::size_t>(written);
        }
        ::close(fd);
    }).detach();
}

} // namespace

// One seat's selections. Every call is made on the connection's thread.
class WaylandPasteboard::Device {
public:
    // Virtual because WaylandPasteboard owns the device through a unique_ptr to this base.
    virtual ~Device() = default;
    // The formats of the current clipboard; empty when it is empty.
    virtual std::vector<std::string> clipboardFormats() const = 0;
    // Asks the clipboard's owner to write one format into fd (which the caller closes).
    virtual void receive(const std::string& format, int fd) = 0;
    // Makes the formats the clipboard (or the primary selection), owned by this program.
    virtual void own(Formats formats, OnRead onRead, bool primary) = 0;
    // Empties the clipboard.
    virtual void clear() = 0;
    // Gives up the primary selection if the source set last for it is still the owner.
    virtual void dropOwnPrimary() = 0;
    virtual std::string protocolName() const = 0;
};

namespace {

// The same device over either protocol: ext_data_control_v1 and the wlroots original have
// the same requests and events under different names.
template <class P> class DataControlDevice final : public WaylandPasteboard::Device {
public:
    // The listener is added right after the device is made, so the selection events the compositor
    // sends first are caught.
    DataControlDevice(typename P::Manager* manager, wl_seat* seat)
        : m_manager(manager)
        , m_device(P::getDataDevice(manager, seat)) {
        P::addListener(m_device, &kDeviceListener, this);
    }
    // Destroys every source still held and every offer known, then the device unless onFinished
    // has already destroyed and nulled it.
    ~DataControlDevice() override {
        for (auto& source : m_sources) {
            P::destroy(source.proxy);
        }
        for (auto& [offer, formats] : m_offers) {
            P::destroy(offer);
        }
        if (m_device) {
            P::destroy(m_device);
        }
    }

    // A null selection, or one never seen in m_offers, gives an empty list.
    std::vector<std::string> clipboardFormats() const override {
        const auto found = m_offers.find(m_selection);
        return found == m_offers.end() ? std::vector<std::string>{} : found->second;
    }
    void receive(const std::string& format, int fd) override {
        if (m_selection) {
            P::receive(m_selection, format.c_str(), fd);
        }
    }
    void own(Formats formats, Pasteboard::OnRead onRead, bool primary) override {
        if (!m_device || (primary && !P::hasPrimary(m_device))) {
            return; // no seat any more, or a compositor without a primary selection
        }
        // The Source lives in a list because its address is the proxy's listener data, and list
        // elements do not move when others are added or removed.
        auto& source = m_sources.emplace_back();
        source.owner = this;
        source.proxy = P::createDataSource(m_manager);
        source.formats = std::move(formats);
        source.onRead = std::move(onRead);
        // Every format is offered before the selection is set, so readers see the whole list at
        // once.
        for (const auto& [format, bytes] : source.formats) {
            P::offer(source.proxy, format.c_str());
        }
        // The listener data is the Source, not the device, so onSend finds the formats of the very
        // selection being read.
        P::addListener(source.proxy, &kSourceListener, &source);
        if (primary) {
            P::setPrimarySelection(m_device, source.proxy);
            // Remembered so dropOwnPrimary clears the primary selection only while this program
            // set it last; onCancelled resets it.
            m_ownPrimary = source.proxy;
        } else {
            P::setSelection(m_device, source.proxy);
        }
    }
    void clear() override {
        if (m_device) {
            // A null source makes the clipboard empty.
            P::setSelection(m_device, nullptr);
        }
    }
    void dropOwnPrimary() override {
        if (m_device && m_ownPrimary && P::hasPrimary(m_device)) {
            P::setPrimarySelection(m_device, nullptr);
        }
    }
    std::string protocolName() const override { return P::kName; }

private:
    struct Source {
        DataControlDevice* owner = nullptr;
        typename P::Source* proxy = nullptr;
        Formats formats;
        Pasteboard::OnRead onRead;
    };

    // Offers still current as clipboard or primary selection are kept, and a null offer is
    // skipped; every other offer is erased and destroyed.
    void forgetOffer(typename P::Offer* offer) {
        if (offer && offer != m_selection && offer != m_primary) {
            m_offers.erase(offer);
            P::destroy(offer);
        }
    }

    static void onDataOffer(void* data, typename P::Device*, typename P::Offer* offer) {
        auto* self = static_cast<DataControlDevice*>(data);
        // An offer is announced before its formats: operator[] makes the empty list that onOffer
        // then fills.
        self->m_offers[offer];
        P::addListener(offer, &kOfferListener, self);
    }
    static void onSelection(void* data, typename P::Device*, typename P::Offer* offer) {
        auto* self = static_cast<DataControlDevice*>(data);
        // After the swap, offer holds the previous selection. For example, a selection A followed
        // by B leaves B in m_selection and destroys A, unless A is still the primary selection.
        std::swap(self->m_selection, offer);
        self->forgetOffer(offer);
    }
    static void onPrimarySelection(void* data, typename P::Device*, typename P::Offer* offer) {
        auto* self = static_cast<DataControlDevice*>(data);
        std::swap(self->m_primary, offer);
        self->forgetOffer(offer);
    }
    static void onFinished(void* data, typename P::Device*) {
        auto* self = static_cast<DataControlDevice*>(data);
        // After this, own, clear and dropOwnPrimary all do nothing, because each checks m_device
        // first.
        P::destroy(self->m_device); // the seat is gone: the device is inert
        self->m_device = nullptr;
    }
    static void onOffer(void* data, typename P::Offer* offer, const char* format) {
        // Formats are appended in the order the owner announces them.
        static_cast<DataControlDevice*>(data)->m_offers[offer].emplace_back(format);
    }
    static void onSend(void* data, typename P::Source*, const char* format, int fd) {
        auto* source = static_cast<Source*>(data);
        const auto found = std::find_if(source->formats.begin(), source->formats.end(),
                                        [&](const auto& entry) { return entry.first == format; });
        // A format this source never offered gets its fd closed at once, so the reader sees an end
        // with no bytes.
        if (found == source->formats.end()) {
            ::close(fd);
            return;
        }
        // onRead is called with no value once per text read, so a client reading both text/plain
        // and UTF8_STRING calls it twice.
        if (source->onRead && isTextFormat(format)) {
            source->onRead(std::nullopt);
        }
        writeDetached(fd, found->second);
    }
    // The compositor replaced or dropped this source: the proxy is destroyed and its Source
    // removed from the list.
    static void onCancelled(void* data, typename P::Source* proxy) {
        auto* source = static_cast<Source*>(data);
        DataControlDevice* self = source->owner;
        if (self->m_ownPrimary == proxy) {
            self->m_ownPrimary = nullptr;
        }
        P::destroy(proxy);
        // Matching is by address, and source points into the list, so it must not be used after
        // this line.
        self->m_sources.remove_if([&](const Source& s) { return &s == source; });
    }

    // The order must follow the protocol's event order: data_offer, selection, finished,
    // primary_selection.
    static inline const typename P::DeviceListener kDeviceListener{onDataOffer, onSelection,
                                                                   onFinished, onPrimarySelection};
    static inline const typename P::SourceListener kSourceListener{onSend, onCancelled};
    static inline const typename P::OfferListener kOfferListener{onOffer};

    typename P::Manager* m_manager;
    typename P::Device* m_device;
    std::map<typename P::Offer*, std::vector<std::string>> m_offers;
    typename P::Offer* m_selection = nullptr;
    typename P::Offer* m_primary = nullptr;
    std::list<Source> m_sources; // stable addresses: each is its proxy's listener data
    typename P::Source* m_ownPrimary = nullptr;
};

// Maps the generic names onto ext_data_control_v1, where the primary selection is part of every
// version.
struct ExtProtocol {
    static constexpr const char* kName = "ext_data_control_v1";
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;

    static Device* getDataDevice(Manager* m, wl_seat* seat) {
        return ext_data_control_manager_v1_get_data_device(m, seat);
    }
    static Source* createDataSource(Manager* m) {
        return ext_data_control_manager_v1_create_data_source(m);
    }
    static bool hasPrimary(Device*) { return true; }
    static void setSelection(Device* d, Source* s) {
        ext_data_control_device_v1_set_selection(d, s);
    }
    static void setPrimarySelection(Device* d, Source* s) {
        ext_data_control_device_v1_set_primary_selection(d, s);
    }
    static void offer(Source* s, const char* f) { ext_data_control_source_v1_offer(s, f); }
    static void receive(Offer* o, const char* f, int fd) {
        ext_data_control_offer_v1_receive(o, f, fd);
    }
    static void addListener(Device* d, const DeviceListener* l, void* data) {
        ext_data_control_device_v1_add_listener(d, l, data);
    }
    static void addListener(Source* s, const SourceListener* l, void* data) {
        ext_data_control_source_v1_add_listener(s, l, data);
    }
    static void addListener(Offer* o, const OfferListener* l, void* data) {
        ext_data_control_offer_v1_add_listener(o, l, data);
    }
    static void destroy(Device* d) { ext_data_control_device_v1_destroy(d); }
    static void destroy(Source* s) { ext_data_control_source_v1_destroy(s); }
    static void destroy(Offer* o) { ext_data_control_offer_v1_destroy(o); }
};

// Maps the generic names onto the wlroots data control protocol.
struct WlrProtocol {
    static constexpr const char* kName = "zwlr_data_control_manager_v1";
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;

    static Device* getDataDevice(Manager* m, wl_seat* seat) {
        return zwlr_data_control_manager_v1_get_data_device(m, seat);
    }
    static Source* createDataSource(Manager* m) {
        return zwlr_data_control_manager_v1_create_data_source(m);
    }
    // The primary selection came with the protocol's second version.
    static bool hasPrimary(Device* d) { return zwlr_data_control_device_v1_get_version(d) >= 2; }
    static void setSelection(Device* d, Source* s) {
        zwlr_data_control_device_v1_set_selection(d, s);
    }
    static void setPrimarySelection(Device* d, Source* s) {
        zwlr_data_control_device_v1_set_primary_selection(d, s);
    }
    static void offer(Source* s, const char* f) { zwlr_data_control_source_v1_offer(s, f); }
    static void receive(Offer* o, const char* f, int fd) {
        zwlr_data_control_offer_v1_receive(o, f, fd);
    }
    static void addListener(Device* d, const DeviceListener* l, void* data) {
        zwlr_data_control_device_v1_add_listener(d, l, data);
    }
    static void addListener(Source* s, const SourceListener* l, void* data) {
        zwlr_data_control_source_v1_add_listener(s, l, data);
    }
    static void addListener(Offer* o, const OfferListener* l, void* data) {
        zwlr_data_control_offer_v1_add_listener(o, l, data);
    }
    static void destroy(Device* d) { zwlr_data_control_device_v1_destroy(d); }
    static void destroy(Source* s) { zwlr_data_control_source_v1_destroy(s); }
    static void destroy(Offer* o) { zwlr_data_control_offer_v1_destroy(o); }
};

// Integer division: a limit of 64 * 1024 * 1024 bytes reads "larger than 64 MB", and a limit just
// below a whole MiB rounds down.
std::string tooLarge() {
    return "larger than " + std::to_string(WaylandPasteboard::kMaxFormatBytes / (1024 * 1024)) +
           " MB";
}

// Reads every pipe to its end, all under one deadline; the formats that did not finish in
// time or grew too large are named in notSaved.
void readAll(std::vector<std::pair<std::string, int>>& pipes, PasteboardSnapshot& snapshot) {
    // A single deadline covers all the pipes, so a slow format uses up the time left for the
    // others.
    const auto deadline = std::chrono::steady_clock::now() + WaylandPasteboard::kSnapshotDeadline;
    std::vector<std::string> contents(pipes.size());
    std::vector<bool> open(pipes.size(), true);
    std::vector<bool> tooBig(pipes.size(), false);
    std::array<char, 65536> buffer{};
    for (;;) {
        // The poll set is rebuilt on each pass from the pipes still open, and indexes maps each
        // poll slot back to its pipe.
        std::vector<pollfd> fds;
        std::vector<std::size_t> indexes;
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            if (open[i]) {
                fds.push_back({pipes[i].second, POLLIN, 0});
                indexes.push_back(i);
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Stops when every pipe has ended or the time is up; pipes still open are reported below
        // as not answered.
        if (fds.empty() || left.count() <= 0) {
            break;
        }
        // On EINTR the loop goes round again and works out the time left anew.
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            // POLLHUP counts too: after the writer closes, read returns 0 and marks the format
            // complete.
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const std::size_t i = indexes[k];
            const ssize_t got = ::read(pipes[i].second, buffer.data(), buffer.size());
            // EAGAIN can occur on the non-blocking read end after a wakeup with nothing to read.
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (got <= 0) {
                open[i] = false; // the whole format has come
                continue;
            }
            contents[i].append(buffer.data(), static_cast<std::size_t>(got));
            // Over the limit, reading that pipe stops and its bytes are dropped below.
            if (contents[i].size() > WaylandPasteboard::kMaxFormatBytes) {
                open[i] = false;
                tooBig[i] = true;
            }
        }
    }
    // Every pipe is closed here, whatever happened to it.
    for (std::size_t i = 0; i < pipes.size(); ++i) {
        ::close(pipes[i].second);
        if (tooBig[i]) {
            snapshot.notSaved.push_back(pipes[i].first + " (" + tooLarge() + ")");
        } else if (open[i]) {
            snapshot.notSaved.push_back(pipes[i].first +
                                        " (the clipboard owner did not answer in time)");
        } else {
            snapshot.formats.emplace_back(pipes[i].first, std::move(contents[i]));
        }
    }
}

} // namespace

std::unique_ptr<WaylandPasteboard> WaylandPasteboard::open(WaylandConnection& connection) {
    std::unique_ptr<Device> device;
    connection.runAndWait([&] {
        // With no seat, device stays null and open returns nullptr.
        if (!connection.seat()) {
            return;
        }
        // ext_data_control_v1 is chosen when the compositor offers both protocols.
        if (auto* ext = connection.extDataControl()) {
            device = std::make_unique<DataControlDevice<ExtProtocol>>(ext, connection.seat());
        } else if (auto* wlr = connection.wlrDataControl()) {
            device = std::make_unique<DataControlDevice<WlrProtocol>>(wlr, connection.seat());
        }
        // The device tells the current selection at once.
        wl_display_roundtrip(connection.display());
    });
    if (!device) {
        return nullptr;
    }
    return std::unique_ptr<WaylandPasteboard>(new WaylandPasteboard(connection, std::move(device)));
}

WaylandPasteboard::WaylandPasteboard(WaylandConnection& connection, std::unique_ptr<Device> device)
    : m_connection(connection)
    , m_device(std::move(device)) {}

WaylandPasteboard::~WaylandPasteboard() {
    // The device's proxies are destroyed on the connection's thread, like every other request.
    m_connection.runAndWait([this] { m_device.reset(); });
}

std::string WaylandPasteboard::protocolName() const {
    return m_device->protocolName();
}

PasteboardSnapshot WaylandPasteboard::capture() {
    PasteboardSnapshot snapshot;
    std::vector<std::pair<std::string, int>> pipes;
    m_connection.runAndWait([&] {
        for (const std::string& format : m_device->clipboardFormats()) {
            if (isPseudoFormat(format)) {
                continue;
            }
            int ends[2];
            // A failed pipe skips only that format; the others are still requested.
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                snapshot.notSaved.push_back(format + " (no pipe could be made)");
                continue;
            }
            // Only our end waits for nothing: the owner writes to a blocking pipe, as a
            // simple owner expects, so a large format is not cut at the pipe's buffer.
            ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
            // The write end goes to the owner with the request.
            m_device->receive(format, ends[1]);
            ::close(ends[1]); // the request carries a copy
            // Only the read end is kept.
            pipes.emplace_back(format, ends[0]);
        }
    });
    // Read here, not on the connection's thread: this program may own the clipboard itself
    // and then answers there.
    readAll(pipes, snapshot);
    // Formats come in the order the owner announced them, leaving out pseudo formats, those too
    // large and those not answered in time.
    return snapshot;
}

void WaylandPasteboard::restore(const PasteboardSnapshot& snapshot) {
    Formats formats;
    for (const auto& [format, bytes] : snapshot.formats) {
        // The bytes are copied into shared buffers because the source may need them after the
        // snapshot is gone.
        formats.emplace_back(format, std::make_shared<const std::string>(bytes));
    }
    m_connection.runAndWait([&] {
        // An empty snapshot empties the clipboard instead of offering a source with no formats.
        if (formats.empty()) {
            m_device->clear();
        } else {
            m_device->own(std::move(formats), nullptr, false);
        }
    });
}

void WaylandPasteboard::setText(const std::string& text) {
    // An ordinary text copy: no hints and no read callback.
    m_connection.runAndWait([&] { m_device->own(textFormats(text), nullptr, false); });
}

void WaylandPasteboard::setTransientText(const std::string& text, OnRead onRead,
                                         bool alsoPrimarySelection) {
    // Two more formats are added beside the text ones, so readers that know them can skip this
    // content.
    Formats formats = textFormats(text);
    // KDE's Klipper and the managers that follow it skip content with this hint; CopyQ
    // skips its own hidden format instead.
    formats.emplace_back("x-kde-passwordManagerHint",
                         std::make_shared<const std::string>("secret"));
    formats.emplace_back("application/x-copyq-hidden", std::make_shared<const std::string>("1"));
    m_connection.runAndWait([&] {
        if (alsoPrimarySelection) {
            // The primary selection gets copies of formats and onRead; it must come first, because
            // the move below leaves them empty.
            m_device->own(formats, onRead, true);
        }
        m_device->own(std::move(formats), std::move(onRead), false);
    });
}

void WaylandPasteboard::dropTransientPrimarySelection() {
    // Clears the primary selection only if this program's source still owns it.
    m_connection.runAndWait([this] { m_device->dropOwnPrimary(); });
}

} // namespace vantry

#include "infra/x11/X11ClipboardProbe.h"

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <memory>

namespace vantry {
namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// Waits for the SelectionNotify answering a request on window, until the deadline.
std::optional<XSelectionEvent> awaitNotify(Display* display, Window window,
                                           Clock::time_point deadline) {
    while (true) {
        XEvent event;
        while (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            return event.xselection;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) > 0) {
            XEventsQueued(display, QueuedAfterReading);
        }
    }
}

// Asks for one target; the property's type, format and size once answered.
struct Answer {
    Atom type = None;
    int format = 0;
    unsigned long announced = 0; // an incremental transfer's announced size
    unsigned long items = 0;
    unsigned long bytesAfter = 0;
    std::vector<Atom> atoms; // for TARGETS only
};

std::optional<Answer> ask(Display* display, Window window, Atom selection, Atom target,
                          Atom property, bool fetchAtoms, Clock::time_point deadline) {
    XConvertSelection(display, selection, target, property, window, CurrentTime);
    XFlush(display);
    const auto notify = awaitNotify(display, window, deadline);
    if (!notify || notify->property == None) {
        return std::nullopt;
    }
    Answer answer;
    unsigned char* data = nullptr;
    // Length 0 tells the size without moving the content.
    const long length = fetchAtoms ? 65536 : 0;
    if (XGetWindowProperty(display, window, property, 0, length, False, AnyPropertyType,
                           &answer.type, &answer.format, &answer.items, &answer.bytesAfter,
                           &data) != Success) {
        return std::nullopt;
    }
    if (fetchAtoms && data && answer.format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        answer.atoms.assign(atoms, atoms + answer.items);
    }
    if (data) {
        XFree(data);
        data = nullptr;
    }
    if (answer.type == XInternAtom(display, "INCR", False)) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32) {
            answer.announced = *reinterpret_cast<const unsigned long*>(data);
        }
        if (data) {
            XFree(data);
        }
    }
    XDeleteProperty(display, window, property);
    return answer;
}

} // namespace

X11ClipboardProbe::Result X11ClipboardProbe::probe(std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    Result result;
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        return result;
    }
    Display* d = display.get();
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    if (XGetSelectionOwner(d, clipboard) == None) {
        return result;
    }
    result.hasOwner = true;
    const Atom targetsAtom = XInternAtom(d, "TARGETS", False);
    const Atom incr = XInternAtom(d, "INCR", False);
    const Atom property = XInternAtom(d, "VANTRY_CLIPBOARD_PROBE", False);
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);

    const auto targets = ask(d, window, clipboard, targetsAtom, property, true, end);
    if (!targets || targets->atoms.empty()) {
        XDestroyWindow(d, window);
        return result;
    }
    result.targetsAnswered = true;
    for (const Atom target : targets->atoms) {
        char* name = XGetAtomName(d, target);
        if (!name) {
            continue;
        }
        Target entry{name, std::nullopt};
        XFree(name);
        if (const auto answer = ask(d, window, clipboard, target, property, false, end)) {
            if (answer->type == incr) {
                // The size the owner announced; the transfer itself is never started.
                entry.size = answer->announced;
            } else {
                entry.size = answer->bytesAfter;
            }
        }
        result.targets.push_back(std::move(entry));
    }
    XDestroyWindow(d, window);
    return result;
}

} // namespace vantry

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace vantry {

// When a transcript was made, as an abbreviated date and a short time in the locale's own
// words: "Dec 17, 2026 at 3:09 AM" in American English, "17. Dez. 2026 03:09" in German.
QString historyDateText(const QDateTime& when, const QLocale& locale);

} // namespace vantry

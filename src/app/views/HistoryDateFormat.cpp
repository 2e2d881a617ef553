#include "HistoryDateFormat.h"

#include <QRegularExpression>

namespace vantry {

QString historyDateText(const QDateTime& when, const QLocale& locale) {
    // Qt offers a long date ("Thursday, December 17, 2026") and a numeric short one; the
    // abbreviated form is the long one without the weekday and with short month names.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    dateFormat.remove(weekday);
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QString date = locale.toString(when.date(), dateFormat.trimmed());
    // Some locales' short time (the C locale's among them) carries seconds: drop them.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    timeFormat.remove(seconds);
    const QString time = locale.toString(when.time(), timeFormat);
    const bool english =
        locale.language() == QLocale::English || locale.language() == QLocale::C;
    const QString joiner = english ? QStringLiteral(" at ") : QStringLiteral(" ");
    return date + joiner + time;
}

} // namespace vantry

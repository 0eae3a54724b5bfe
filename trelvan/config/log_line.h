#pragma once
// One line of the activity log: kind + ">" + short date + " " + long time + " - " + message. The
// kind names the area that wrote the line. The lines are shown in the preferences window's
// history memo (ActivityLog, activity_log.h); they are never written to a file.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace trelvan {

QString formatLogLine(const QString& kind, const QString& message, const QDateTime& when,
                      const QLocale& locale = QLocale());

}  // namespace trelvan

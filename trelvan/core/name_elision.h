#pragma once
// Long file names shortened so that similar ones can still be told apart: the start and the end
// stay (the end holds the extension, and often a date or a number), the middle gives way to
// "…", and the part where a name differs from its neighbours in the list (typically a number
// after a long common start: "Informe trimestral número 07 …") stays visible.

#include <QString>
#include <QStringList>
#include <functional>

namespace trelvan {

// Where name first differs from its neighbours (the longest common start it shares with one of
// them); 0 when it has none or they share nothing.
qsizetype distinctStart(const QString& name, const QStringList& neighbours);

// name, shortened until fits(text) holds: start … end, keeping the word or number that begins
// at `distinct` (distinctStart) in view. When even that cannot fit as part of the start, the
// shape is start … distinct part … end; when nothing fits, as little as "…".
QString elideName(const QString& name, qsizetype distinct,
                  const std::function<bool(const QString&)>& fits);

}  // namespace trelvan

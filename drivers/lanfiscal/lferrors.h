#pragma once
// The register's error codes: the driver's own table of texts in "uk", "ru"
// and "en", used where the register's description gives no text.
#include <QString>

namespace lf {

QString errorFromList(const QString &code, const QString &lang);

} // namespace lf

#pragma once
// What the password library has to tell about its key file: refused (a link,
// a device, a wider mode, a wrong length) or newly made, so that values
// enciphered before can no longer be read. Handed out once per process.
#include <QString>

class QLibrary;

// The pending notice of a loaded library, or an empty text. Call it after
// each encryption or decryption: show it when that failed.
QString cloakKeyNotice(QLibrary *library);

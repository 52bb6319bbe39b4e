#pragma once
// Qt's own Ukrainian texts (standard buttons, file dialogs), installed
// beside the program's translation so that the whole window speaks one
// language.
class QTranslator;

// Loads "qt_uk" from Qt's translations folder and installs it; null (and
// nothing installed) when the file is missing. The caller owns the result.
QTranslator *installQtTranslation();

#pragma once
// Qt's own Ukrainian texts (standard buttons, file dialogs), installed
// beside the program's translation so that the whole window speaks one
// language, and Ukrainian formats of dates and numbers.
class QTranslator;

// Loads "qt_uk" from Qt's translations folder and installs it; null (and
// nothing installed) when the file is missing. The caller owns the result.
QTranslator *installQtTranslation();

// Dates and numbers in the Ukrainian locale whatever the system's (month
// names, "12,50"). A "." typed into a decimal spin box still is the decimal
// separator: the numeric keypad's key must not make 12.5 into 125. Call
// once the application object exists.
void useUkrainianFormats();

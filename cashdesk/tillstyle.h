#pragma once
// The till's look: every button of the program, and the main window's big
// buttons, which the windows opened over it inherit as its children.
#include <QApplication>
#include <QWidget>

namespace TillStyle {

inline void apply(QWidget *mainWindow)
{
    qApp->setStyleSheet(QStringLiteral(
        "QPushButton {background-color: rgb(170, 170, 170);border-style: outset;border-width: 2px;"
        "border-radius: 8px;border-color: beige;font: bold 14px;padding: 6px;}"
        "QPushButton:pressed {background-color: rgb(200, 200, 200);border-style: inset;}"));
    mainWindow->setStyleSheet(mainWindow->styleSheet() + QStringLiteral("QPushButton {font-size: 26px;font-style: bold;}"));
}

} // namespace TillStyle

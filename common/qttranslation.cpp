/*
 * Installs Qt's own Ukrainian translation and makes Ukrainian the default locale. It also adds one
 * application-wide filter that rewrites a "." typed into any QDoubleSpinBox as the locale's
 * separator. The filter is a child of the application object, so it lives as long as that object
 * does.
 */
#include "qttranslation.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Turns a "." typed into a decimal spin box into the locale's separator
// (the box would drop it and read "12.5" as 125).
class DecimalKeyFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !qobject_cast<QDoubleSpinBox *>(watched))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const QChar point = QLocale().decimalPoint();
        if (key->text() != QLatin1String(".") || point == QLatin1Char('.'))
            return false;
        QKeyEvent separator(QEvent::KeyPress, Qt::Key_Comma, key->modifiers(), QString(point));
        // The new event passes through this filter again, but its text is no longer ".", so the
        // second pass lets it through and nothing loops.
        QCoreApplication::sendEvent(watched, &separator);
        return true;
    }
};

} // namespace

QTranslator *installQtTranslation()
{
    auto *translator = new QTranslator;
    if (!translator->load(QStringLiteral("qt_uk"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        // Freed here because a null return leaves the caller nothing to delete.
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

void useUkrainianFormats()
{
    QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
    // Kept across calls so repeated calls never install a second filter. A call made before the
    // application exists installs none, so a later call can still add it.
    static QObject *filter = nullptr;
    QCoreApplication *app = QCoreApplication::instance();
    if (app && !filter) {
        filter = new DecimalKeyFilter(app);
        app->installEventFilter(filter);
    }
}

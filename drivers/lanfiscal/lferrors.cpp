/*
 * Maps a register error code to a message in the requested language. It scans a fixed table and
 * appends the code in parentheses; unknown codes get a generic text.
 */
#include "lferrors.h"

namespace lf {

namespace {
struct ErrorText {
    // Up to two codes share one text; the second is null when unused.
    const char *codes[2];
    const char *uk, *ru, *en;
};

// Codes compare exactly: "x8B" is known, "X8B" is not.
const ErrorText kTable[] = {
    {{"x8B", "x25"}, "Відсутня касова стрічка. (", "Нет бумаги. (", "Paper іs over. ("},
    {{"xC2", nullptr}, "Невірний параметр у процедури. (", "Неверный параметр у процедуры. (",
     "Error parametr in procedure. ("},
    {{"xF1", nullptr}, "Не існуючий або заборонений тип оплати. (",
     "Не существующий или запрещенный тип оплаты. (", "Is absend or denied type payment. ("},
    {{"xF2", nullptr}, "Поле в рядку переповнене. (", "Поле в строке переполнено. (",
     "the field in the row is full. ("},
    {{"xF3", nullptr}, "Від'ємна сума по денному звіту. (", "Отрицательная сумма по дневному отчету. (",
     "Negative amount per daily report. ("},
    {{"xF4", nullptr}, "Від'ємна сума по чеку. (", "Отрицательная сумма по чеку. (",
     "Negative amount by check. ("},
};
const char *const kUnknownEn = "Uncnown error, See manual to RRO";
} // namespace

QString errorFromList(const QString &code, const QString &lang)
{
    for (const ErrorText &e : kTable) {
        if (code != QLatin1String(e.codes[0]) && !(e.codes[1] && code == QLatin1String(e.codes[1])))
            continue;
        // A known code with a language other than uk, ru or en gets the English unknown-error
        // text, not the entry's English text.
        const char *text = lang == "uk" ? e.uk : lang == "ru" ? e.ru : lang == "en" ? e.en : nullptr;
        if (!text)
            return QString::fromUtf8(kUnknownEn);
        // Each text ends with an open parenthesis, so code "x25" yields the entry's text followed
        // by "x25)".
        return QString::fromUtf8(text) + code + ')';
    }
    if (lang == "uk")
        return QStringLiteral("Невідома помилка, дивіться інструкцію на РРО");
    if (lang == "ru")
        return QStringLiteral("Неизвестная ошыбка, смотрите документацию к РРО");
    // Any language other than uk and ru, the empty one included, gets this English text.
    return QString::fromUtf8(kUnknownEn);
}

} // namespace lf

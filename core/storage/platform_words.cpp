/*
 * Supplies the desktop's wording from a table chosen at compile time, and capitalises a word that
 * opens a sentence.
 */
#include "core/storage/platform_words.h"

#include <QtGlobal>

using namespace Qt::StringLiterals;

namespace vh {

const PlatformWords &platformWords()
{
#if defined(Q_OS_MACOS)
    static const PlatformWords words {
        u"this Mac"_s, u"your Mac"_s, u"Finder"_s, u"Command-period"_s, u"macOS"_s};
#else
    // A release's minimum system version is a kernel version here.
    static const PlatformWords words {
        u"this computer"_s, u"your computer"_s, u"File Manager"_s, u"Ctrl+."_s, u"Linux"_s};
#endif
    return words;
}

QString sentenceStart(const QString &text)
{
    if (text.isEmpty())
        return text;
    // Only the first character changes: "this Mac" becomes "This Mac". first(1) needs non-empty
    // text.
    return text.first(1).toUpper() + text.sliced(1);
}

} // namespace vh

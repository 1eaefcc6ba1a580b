#pragma once

#include <QString>

namespace vh {

// The words of the launcher's texts that name the computer and the parts of
// its desktop. Each text that needs one takes it from here, so that a build
// for another desktop changes this table and no sentence.
struct PlatformWords {
    QString thisComputer; // "this computer": where the game is built and kept
    QString yourComputer; // "your computer"
    QString fileManager;  // the application that shows files and folders
    QString stopShortcut; // the second key of the Stop button, as a tooltip names it
    QString systemName;   // the system a release's minimum version is of
};

// The table for the desktop this launcher was built for.
const PlatformWords &platformWords();

// `text` with its first letter in upper case, for a word that starts a sentence.
QString sentenceStart(const QString &text);

} // namespace vh

#pragma once

// Small text helpers of the release notes parser, shared with its tests.

#include <QByteArrayView>
#include <QString>

struct MD_ATTRIBUTE;

namespace vh::notes {

// The character an HTML entity reference ("&amp;", "&#233;", "&#x1F600;")
// stands for; an unknown name stays as written.
QString decodeEntity(QByteArrayView entity);
// A link destination as written in the notes, entities decoded; bare
// "www." and e-mail autolinks get their scheme.
QString linkTarget(const MD_ATTRIBUTE &href);
// The text without line breaks (LF, CR, VT, FF, NEL, U+2028, U+2029) at
// either end.
QString trimLineBreaks(const QString &text);
// Whether a link may become an anchor the user can click: http, https, mailto.
bool isOpenableLink(const QString &link);

} // namespace vh::notes

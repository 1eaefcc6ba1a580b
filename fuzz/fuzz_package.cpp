// GameFileCheck::package on arbitrary bytes: never throws, never reads out of
// bounds, always answers with a verdict that has a text.

#include "core/checks/game_file_check.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using vh::PackageKind;
    // The first byte picks the slot and the file name; the rest is the file.
    const uint8_t pick = size > 0 ? data[0] : 0;
    const PackageKind kinds[] = {PackageKind::base, PackageKind::update, PackageKind::dlc};
    const PackageKind expected = kinds[pick % 3];
    const QString name
        = (pick & 0x80) ? QStringLiteral("Thornkeep [v2228224].nsp") : QStringLiteral("game.nsp");

    QByteArray bytes(
        reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), qsizetype(size > 0 ? size - 1 : 0));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const vh::GameFileCheck::Verdict verdict = vh::GameFileCheck::package(file, name, expected);
    if (verdict.text().isEmpty())
        std::abort();
    if (verdict.packageKind().has_value() != (verdict.kind() == vh::GameFileCheck::Verdict::Kind::elsewhere))
        std::abort();
    return 0;
}

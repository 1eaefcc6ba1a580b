// GameFileCheck::keys on arbitrary bytes: never throws, always a verdict with
// a text, and never a key value in that text.

#include "core/checks/game_file_check.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const vh::GameFileCheck::Verdict verdict = vh::GameFileCheck::keys(file);
    if (verdict.text().isEmpty())
        std::abort();
    if (verdict.kind() == vh::GameFileCheck::Verdict::Kind::elsewhere)
        std::abort();
    return 0;
}

/*
 * Converts between property lists and QVariantMap, with libplist's node tree in between. Reading
 * runs from readPropertyList through parsePropertyList to toVariant, which copies the tree into Qt
 * values; writing runs from writePropertyList through xmlPropertyList to fromVariant, which builds
 * a tree. Input may be binary or XML, output is XML. Reading reports failure as an empty optional,
 * while writePropertyList throws.
 */
#include "platform/property_list.h"

#include "platform/regular_file.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace vh::platform {

namespace {

// plist_free on a root frees the whole tree below it, so only roots get this owner, not the nodes
// inside.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Seconds between the Unix epoch and the property-list epoch (2001-01-01).
constexpr qint64 plistEpoch = 978307200;

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char *value = nullptr;
        plist_get_string_val(node, &value);
        QString text = QString::fromUtf8(value);
        free(value);
        return text;
    }
    case PLIST_DATA: {
        char *value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        // As with the string above, the library allocates the buffer for the caller, so it is
        // copied before free().
        QByteArray bytes(value, qsizetype(length));
        free(value);
        return bytes;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // The 64-bit plistEpoch keeps the sum and product from overflowing 32 bits. With 86400
        // seconds and 500000 micros the result is 978393600500 ms, half a second into 2001-01-02
        // UTC.
        return QDateTime::fromMSecsSinceEpoch((plistEpoch + seconds) * 1000 + micros / 1000, Qt::UTC);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key marks the end. The key is ours to free, but the value still belongs to
            // the tree and must not be freed here.
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

plist_t fromVariant(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QVariantList: {
        // A child added to an array or dictionary belongs to it from then on, so freeing the root
        // is enough.
        plist_t array = plist_new_array();
        for (const QVariant &item : value.toList())
            plist_array_append_item(array, fromVariant(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), fromVariant(it.value()));
        return dict;
    }
    default:
        // QString lands here, as does a type without a case above, and is written as its
        // toString() text.
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

} // namespace

std::optional<QVariantMap> parsePropertyList(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    plist_t root = nullptr;
    if (bytes.startsWith("bplist00"))
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    else
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    // Ownership is taken before the check, so a root that is not a dictionary is freed on the
    // early return too.
    Plist owner(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    return toVariant(root).toMap();
}

std::optional<QVariantMap> readPropertyList(const QString &path)
{
    const FileContents contents = readRegularFile(path, fileLimit::small);
    if (!contents.ok())
        return std::nullopt;
    return parsePropertyList(contents.bytes);
}

QByteArray xmlPropertyList(const QVariantMap &dictionary)
{
    Plist root(fromVariant(dictionary));
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    QByteArray bytes(xml, qsizetype(length));
    free(xml);
    return bytes;
}

void writePropertyList(const QString &path, const QVariantMap &dictionary)
{
    // QSaveFile writes to a temporary file until commit() puts it in place, so a failed write
    // leaves the old file as it was. EIO replaces an errno of 0, which would read as success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(xmlPropertyList(dictionary)) < 0 || !file.commit())
        throw std::system_error(errno ? errno : EIO, std::generic_category(), path.toStdString());
}

} // namespace vh::platform

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vh::platform {

// Reads a property list (XML or binary) whose top level is a dictionary.
// Values become QVariant: text QString, integer qint64, real double, boolean
// bool, data QByteArray, date QDateTime, array QVariantList, dictionary
// QVariantMap. nullopt when the file cannot be read, is not a property list,
// or its top level is not a dictionary.
std::optional<QVariantMap> readPropertyList(const QString &path);
std::optional<QVariantMap> parsePropertyList(const QByteArray &bytes);

// Writes a dictionary as an XML property list. Throws std::system_error when
// the file cannot be written.
QByteArray xmlPropertyList(const QVariantMap &dictionary);
void writePropertyList(const QString &path, const QVariantMap &dictionary);

} // namespace vh::platform

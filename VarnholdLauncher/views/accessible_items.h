#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vh {

// A bar's value as a screen reader reads a range (value, low and high end).
// Qt Quick's accessibility bridge gives a value only to the controls a user
// changes (sliders, spin boxes), so a progress bar drawn in QML says its name
// and never its value. Placed inside such a bar, filling it, this item is
// what the bridge reports for the bar; it draws nothing.
class AccessibleRange : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(double from READ from WRITE setFrom NOTIFY rangeChanged)
    Q_PROPERTY(double to READ to WRITE setTo NOTIFY rangeChanged)

public:
    explicit AccessibleRange(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QString description() const { return m_description; }
    void setDescription(const QString &description);
    double value() const { return m_value; }
    void setValue(double value);
    double from() const { return m_from; }
    void setFrom(double from);
    double to() const { return m_to; }
    void setTo(double to);

signals:
    void nameChanged();
    void descriptionChanged();
    void valueChanged();
    void rangeChanged();

private:
    QString m_name;
    QString m_description;
    double m_value = 0;
    double m_from = 0;
    double m_to = 1;
};

// Makes the bridge use our own accessibility for the items above, and for
// the entries of a menu bar, which Qt Quick Controls 6.4 reports as menu bars
// of their own (a screen reader then hears three bars and no menu). Called
// once, before the window is made; later calls do nothing.
void installAccessibleItems();

} // namespace vh

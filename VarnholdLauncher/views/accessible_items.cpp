/*
 * Gives assistive technology a view of two kinds of Quick items: AccessibleRange, shown as a
 * progress bar, and menu bar entries, shown as menu items. installAccessibleItems() registers
 * accessibleFor() with Qt, which calls it when an object's accessible interface is first wanted,
 * and a LeafAccessible is made for the kinds it knows. That object stores only the role and reads
 * the rest from the item when asked. The AccessibleRange setters report changes of name,
 * description and value, so that a reader knows to ask again.
 */
#include "accessible_items.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QQuickWindow>

namespace vh {

namespace {

// A leaf of the accessible tree for one item: its role, its texts, where it
// is and, for a range, its value. Its parent is the nearest ancestor the
// bridge knows, as for Qt Quick's own items.
class LeafAccessible : public QAccessibleObject,
                       public QAccessibleValueInterface,
                       public QAccessibleActionInterface {
public:
    LeafAccessible(QQuickItem *item, QAccessible::Role role)
        : QAccessibleObject(item)
        , m_role(role)
    { }

    // The static cast holds because the constructor accepts nothing but a QQuickItem. range() is
    // null for a menu entry, and the methods below use that to tell the two kinds apart.
    QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }
    AccessibleRange *range() const { return qobject_cast<AccessibleRange *>(object()); }

    QWindow *window() const override { return item()->window(); }

    QAccessibleInterface *parent() const override
    {
        QQuickWindow *window = item()->window();
        for (QQuickItem *up = item()->parentItem(); up; up = up->parentItem()) {
            // The content item stands for the window itself, so the walk stops there and answers
            // with the window's interface. Ancestors without an interface are skipped.
            if (window && up == window->contentItem())
                return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(up))
                return found;
        }
        return nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text kind) const override
    {
        if (const AccessibleRange *bar = range())
            return kind == QAccessible::Name       ? bar->name()
                : kind == QAccessible::Description ? bar->description()
                                                   : QString();
        if (kind != QAccessible::Name)
            return {};
        // A menu title's mnemonic marker is not read out.
        QString title = item()->property("text").toString();
        return title.remove(QLatin1Char('&'));
    }

    QRect rect() const override
    {
        const QQuickWindow *window = item()->window();
        if (!window || !item()->isVisible())
            return {};
        // Screen readers expect screen coordinates, hence the way from item to scene to global. A
        // hidden item, or one outside a window, has an empty rectangle.
        const QPointF topLeft = item()->mapToScene(QPointF(0, 0));
        return QRect(
            window->mapToGlobal(topLeft.toPoint()), QSize(int(item()->width()), int(item()->height())));
    }

    QAccessible::Role role() const override { return m_role; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QQuickWindow *window = item()->window();
        state.invisible
            = !window || !window->isVisible() || !item()->isVisible() || qFuzzyIsNull(item()->opacity());
        state.disabled = !item()->isEnabled();
        state.focusable = item()->activeFocusOnTab();
        state.focused = item()->hasActiveFocus();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The result travels as void*, which loses its type. Each cast must therefore name the
        // exact base class, since the bases lie at different addresses within the object. A range
        // offers a value and no action, a menu entry the reverse.
        if (type == QAccessible::ValueInterface && range())
            return static_cast<QAccessibleValueInterface *>(this);
        if (type == QAccessible::ActionInterface && !range())
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    // The value of a range; read only, as a progress bar is.
    QVariant currentValue() const override { return range() ? range()->value() : QVariant(); }
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override { return range() ? range()->to() : QVariant(); }
    QVariant minimumValue() const override { return range() ? range()->from() : QVariant(); }
    QVariant minimumStepSize() const override { return 0.0; }

    // A menu bar entry opens its menu when pressed.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            QMetaObject::invokeMethod(item(), "triggered");
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QAccessible::Role m_role;
};

QAccessibleInterface *accessibleFor(const QString &className, QObject *object)
{
    if (auto *bar = qobject_cast<AccessibleRange *>(object))
        return new LeafAccessible(bar, QAccessible::ProgressBar);
    // Qt asks with the object's class name and then with those of its base classes, so a QML type
    // derived from the menu bar entry is matched too. Null leaves the object to other factories.
    if (className == QLatin1String("QQuickMenuBarItem"))
        if (auto *entry = qobject_cast<QQuickItem *>(object))
            return new LeafAccessible(entry, QAccessible::MenuItem);
    return nullptr;
}

} // namespace

AccessibleRange::AccessibleRange(QQuickItem *parent)
    : QQuickItem(parent)
{ }

void AccessibleRange::setName(const QString &name)
{
    // Setting an equal value ends here, so a binding that is evaluated again does not make a
    // reader repeat itself. The member is stored before the event because a reader may query the
    // name while handling it.
    if (name == m_name)
        return;
    m_name = name;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    emit nameChanged();
}

void AccessibleRange::setDescription(const QString &description)
{
    if (description == m_description)
        return;
    m_description = description;
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
    emit descriptionChanged();
}

void AccessibleRange::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
    emit valueChanged();
}

// Sends no accessibility event, unlike setValue(): the bounds are read through minimumValue() and
// maximumValue() when asked for.
void AccessibleRange::setFrom(double from)
{
    if (from == m_from)
        return;
    m_from = from;
    emit rangeChanged();
}

void AccessibleRange::setTo(double to)
{
    if (to == m_to)
        return;
    m_to = to;
    emit rangeChanged();
}

void installAccessibleItems()
{
    // A static local is initialised once, even with several threads calling, so repeated calls
    // register the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(&accessibleFor);
        return true;
    }();
    (void)installed;
}

} // namespace vh

/*
 * Turns the model's enums into the strings the window uses, and slot names back into slots; the
 * switches have no default, so a compiler that checks them can warn about an enumerator without a
 * name.
 */
#include "VarnholdLauncher/model/values.h"

namespace vh {

using namespace Qt::StringLiterals;

QString Phase::kindName() const
{
    switch (m_kind) {
    case Kind::failed:
        return u"failed"_s;
    case Kind::loading:
        return u"loading"_s;
    case Kind::welcome:
        return u"welcome"_s;
    case Kind::working:
        return u"working"_s;
    case Kind::home:
        return u"home"_s;
    }
    return {};
}

QString jobName(Job job)
{
    switch (job) {
    case Job::install:
        return u"install"_s;
    case Job::update:
        return u"update"_s;
    case Job::repair:
        return u"repair"_s;
    case Job::revert:
        return u"revert"_s;
    case Job::relocate:
        return u"relocate"_s;
    case Job::launcherUpdate:
        return u"launcherUpdate"_s;
    }
    return {};
}

QString slotName(Slot slot)
{
    switch (slot) {
    case Slot::base:
        return u"baseGame"_s;
    case Slot::update:
        return u"gameUpdate"_s;
    case Slot::dlc:
        return u"dlc"_s;
    case Slot::keys:
        return u"keys"_s;
    case Slot::folder:
        return u"folder"_s;
    }
    return {};
}

// Searches through slotName(), so the names are written in one place: "baseGame" finds Slot::base,
// while "base" finds nothing. The match is case-sensitive, and a slot absent from allSlots cannot
// be found.
std::optional<Slot> slotNamed(const QString &name)
{
    for (const Slot slot : allSlots) {
        if (slotName(slot) == name)
            return slot;
    }
    return std::nullopt;
}

} // namespace vh

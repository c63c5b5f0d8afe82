/*
 * Looks up period forms and maps flag indexes to the request's bool members by reference.
 */
#include "collection/collect_request.h"


namespace qx {

const EventPeriodForm& FormOf(EventPeriod period)
{
    for (const EventPeriodForm& form : kEventPeriods) {
        if (form.Period == period) return form;
    }
    return kEventPeriods[1];
}

bool& CollectRequest::LevelFlag(int index)
{
    if (index < 4) return SystemLevels[static_cast<size_t>(index)];
    if (index < 8) return ApplicationLevels[static_cast<size_t>(index - 4)];
    // Index 8 is audit success; any other value past 7 gives audit failure.
    return index == 8 ? SecurityAuditSuccess : SecurityAuditFailure;
}

bool& CollectRequest::LegacyLogFlag(int index)
{
    if (index == 0) return LegacySystemLog;
    return index == 1 ? LegacyApplicationLog : LegacySecurityLog;
}

}  // namespace qx

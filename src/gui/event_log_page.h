#pragma once
// The collection page: what to collect, the event-log filter, and Save.

#include "bundle/bundle_files.h"
#include "collection/collect_request.h"
#include "collection/collection_run.h"
#include "collectors/default_plan.h"
#include "ui/page.h"

#include <utility>
#include <vector>

namespace qx {

class CEventLogPage : public CPage {
public:
    CEventLogPage() noexcept;

    const CollectRequest& Request() const noexcept { return request_; }
    CollectRequest& Request() noexcept { return request_; }
    // What Save runs; the tool's own steps unless a test gives others.
    void SetCollectionPlan(CollectionPlan plan) { plan_ = std::move(plan); }
    // Where the pseudonym map stays; the machine's own store unless a test gives another.
    void SetPseudonymStore(std::wstring folder) { pseudonymStore_ = std::move(folder); }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD notifyCode) override;
    void OnCancel() override;

private:
    void OnEventLogItem();
    void OnDetail();
    void OnSave();
    void Save();
    // When what the chosen items need leaves less than a margin free on the
    // chosen folder's volume, asks whether to go on; true to go on.
    bool EnoughSpaceOrGoOn(const std::wstring& chosenFolder) const;
    // Asks whether to make the archive of what `collected` lists as collected,
    // pseudonymised or not at all, and makes it.
    void OfferArchive(const CollectionRecord& collected);
    void ReadItemsIntoRequest();

    CollectRequest request_;
    CollectionPlan plan_ = WithBundle(DefaultCollectionPlan());
    std::wstring pseudonymStore_;
};

}  // namespace qx

#pragma once
// The Leftovers section: the possible leftovers of removed applications, one card per bundle
// identifier, whose items the user ticks and adds to the cleanup queue. Nothing is selected by the
// screen itself; the selection lives in InventoryState.

#include "Morvo/Applications/InventoryViews.h"
#include "Morvo/State/CleanupModels.h"
#include "Morvo/State/InventoryState.h"
#include "Morvo/Widgets/RowList.h"
#include "MorvoCore/AppInventory.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace morvo {

class CleanupState;
class EmptyState;
class InlineNote;
class InventoryPageHeader;
class InventoryRelatedRow;
class InventoryScanNotice;
class KitButton;
class TextLabel;

class LeftoversWorkspaceView : public InventoryWorkspace {
    Q_OBJECT

public:
    LeftoversWorkspaceView(InventoryState& state, CleanupState& cleanup, QWidget* parent = nullptr);

    // The empty state of the main area, or null while groups are listed.
    EmptyState* emptyState() const;
    // The cards, in result order.
    std::vector<QWidget*> groupCards() const;
    std::vector<InventoryRelatedRow*> rows() const { return rows_; }
    KitButton* addButton() const { return add_; }
    QString readyText() const;

    // The add button's action.
    void addSelectedToQueue();

private:
    void refresh(StateChanges what) override;
    void rebuild();
    void refresh();
    QWidget* leftoverGroup(const LeftoverGroup& group, const RowList::Bind& bind);
    // The group of the card with this key, while it is listed.
    const LeftoverGroup* shownGroup(const std::string& key) const;

    QVBoxLayout* mainSlot_;
    QWidget* mainArea_ = nullptr;
    EmptyState* empty_ = nullptr;
    RowList* list_ = nullptr;  // the cards, while groups are listed
    std::vector<std::pair<std::string, InlineNote*>> runningNotes_;
    std::vector<InventoryRelatedRow*> rows_;
    // What the groups were made from.
    bool shownLoaded_ = false;
    bool shownComplete_ = true;
    std::vector<LeftoverGroup> shownLeftovers_;
    TextLabel* ready_;
    KitButton* add_;
};

}  // namespace morvo

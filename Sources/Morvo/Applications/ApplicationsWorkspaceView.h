#pragma once
// The Applications section: the searchable list of installed applications and the detail of the
// picked one with its bundle and related data, from which the user adds exactly what they chose
// to the cleanup queue. Everything shown and changed lives in InventoryState and CleanupState;
// the screen keeps nothing of its own.

#include "Morvo/Applications/InventoryViews.h"
#include "Morvo/State/CleanupModels.h"
#include "Morvo/State/InventoryState.h"
#include "MorvoCore/AppInventory.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace morvo {

class CleanupState;
class InventoryAppIcon;
class StateCheckBox;
class EmptyState;
class InventoryPageHeader;
class InventoryScanNotice;
class KitButton;
class RowList;
class TextLabel;

// Title and message of the detail area when no application is selected.
struct InventoryEmptyText {
    QString title;
    QString message;
};
InventoryEmptyText applicationsEmptyText(bool hasLoaded, bool isLoading, const std::string& query);

// One application in the list: icon, name and bundle identifier (or "Running"), a dot when
// selected. Clicking selects it.
class ApplicationRow : public QAbstractButton {
    Q_OBJECT

public:
    ApplicationRow(const InstalledApp& app, QWidget* parent = nullptr);
    void setFlags(bool selected, bool running);
    const std::string& appID() const { return id_; }
    bool isSelectedRow() const { return selected_; }
    // "Running", or the bundle identifier.
    QString subtitleText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string id_;
    QString name_;
    QString bundleIdentifier_;
    bool selected_ = false;
    bool running_ = false;
    InventoryAppIcon* icon_;
};

class ApplicationsWorkspaceView : public InventoryWorkspace {
    Q_OBJECT

public:
    ApplicationsWorkspaceView(InventoryState& state, CleanupState& cleanup, QWidget* parent = nullptr);

    // The parts are found by their object names: "applications-search", "applications-clear-search",
    // "applications-count", "applications-rows" (the RowList of the listed applications),
    // "applications-empty" (the detail area's empty state) or "applications-detail" (the selected
    // application's pane, with "application-include-bundle", "application-ready" and
    // "application-add-to-queue"). A pane that gives way is deleted later.

    // The selected application: the one of the whole result with the selected id.
    const InstalledApp* selectedApp() const;
    // The add button's action.
    void addSelectedToQueue();

private:
    class Detail;

    // Brings the list and the detail up to what the inventory and the queue hold now.
    void refresh(StateChanges what) override;
    void rebuildList();
    void applyFilter();
    void refreshRows();
    void rebuildDetail();
    void refreshDetail();
    void queryChanged();

    QLineEdit* search_;
    KitButton* clearSearch_;
    TextLabel* count_;
    QVBoxLayout* listLayout_;
    RowList* list_;  // one row per application of the result; the search hides the others
    QVBoxLayout* detailSlot_;
    QWidget* detailArea_ = nullptr;  // the Detail or the empty state
    Detail* detail_ = nullptr;
    EmptyState* empty_ = nullptr;
    // What the rows were made for (the list's rows, by index) and the search they were last
    // filtered by.
    std::vector<InstalledApp> shownApps_;
    std::string shownQuery_;
};

}  // namespace morvo

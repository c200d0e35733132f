#pragma once
// The right-hand column of the Overview and Large files sections: the selected node's identity,
// size and share of the scan, facts, location and actions, or a prompt when nothing is selected.
// Follows AppState when what it shows changes, or, while hidden, when it is shown again: the
// details of one node are made once and then filled in with the next node in place.

#include "Morvo/State/StateChanges.h"
#include "MorvoCore/DiskModels.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace morvo {

class AppState;
class InspectorDetails;

class InspectorView : public QWidget {
    Q_OBJECT

public:
    explicit InspectorView(AppState& state, QWidget* parent = nullptr);

    // The symbol of a node's tile.
    static const char* symbolName(const DiskNode& node);
    // "12.3" for 12.34 %: the node's share of the root, one fraction digit, locale decimal mark.
    static QString percentText(const DiskNode& node, const DiskNode& root);
    // The share bar's fraction, 0...1.
    static double shareFraction(const DiskNode& node, const DiskNode& root);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The values the details are made from; the same values again make nothing new.
    struct Shown {
        std::weak_ptr<const DiskSnapshot> snapshot;
        std::optional<DiskSnapshot::Index> selected;
        std::string mapRootID;
        bool queued = false;
        bool busy = false;
        // Whether the details made from `*this` show the same as details made now from `now`.
        bool shows(const Shown& now) const {
            return snapshot.lock() == now.snapshot.lock() && selected == now.selected && mapRootID == now.mapRootID &&
                   queued == now.queued && busy == now.busy;
        }
    };
    Shown shownNow() const;
    void refresh(StateChanges what);
    void rebuild();
    QWidget* makeEmptyPrompt(QWidget* parent);
    // Scales the details' vertical gaps and the column's top and bottom padding.
    void setSpacingScale(double scale);
    void fitSpacing();

    AppState& state_;
    QVBoxLayout* stack_;
    QWidget* body_ = nullptr;              // the prompt or the details
    InspectorDetails* details_ = nullptr;  // the details, while a node is selected
    std::optional<Shown> shown_;
    QScrollArea* scroll_;
    // The details' layouts and their full spacing.
    std::vector<std::pair<QBoxLayout*, int>> gaps_;
};

}  // namespace morvo

#pragma once
// A column of rows kept by id: only those in view have widgets, or every row has its own.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class QScrollArea;

namespace morvo {

// The rows of a list inside a scroll area, placed in one of two ways chosen at construction.
//
// `Build::inView`, for long lists: only the rows in view (and a few either side) have widgets,
// made once the list is shown, those either side of the view a turn later; a widget that leaves
// the view is kept and given the next row that comes into it. A row's height is that of a real row
// at the list's width: rows coming into view are measured at once, on their own widgets where every
// row above them is measured, else on one spare widget that is never shown; the rest are measured
// on that spare a slice at a time while the GUI thread is idle; until then a row counts as high as
// the mean of those measured. Rows stand `spacing` apart.
//
// `Build::everyRow`, for short lists whose every control is in the Tab order: every row has its own
// widget, kept by id and never given to another (a row whose id leaves is deleted), in the list's
// order in the focus chain, as high as it asks to be at the list's width. A row whose place and
// size stay the same is not moved, resized or painted again when rows come or go elsewhere. Rows
// can be hidden and shown again without being made anew (`setHidden`).
//
// A widget holds nothing that decides what it acts on: the list alone knows which row each widget
// shows. A row's controls are given their callbacks through `Bind`, which asks the list at the
// moment of the call which row the widget shows; a widget that shows none (a spare, the measurer)
// does nothing.
class RowList : public QWidget {
    Q_OBJECT

public:
    // What a control of a row does to the row with this id.
    using Action = std::function<void(const std::string& id)>;

    // Hands a made row's controls their callbacks.
    class Bind {
    public:
        // Calls `action` with the id of the row that the widget shows when the callback runs.
        std::function<void()> operator()(Action action) const;

    private:
        friend class RowList;
        QPointer<RowList> list_;
        std::shared_ptr<QPointer<QWidget>> widget_ = std::make_shared<QPointer<QWidget>>();
    };

    // Makes the widget of row `at` (an index of the ids given to `setRows`); the list takes it.
    using Make = std::function<QWidget*(std::size_t at, const Bind& bind)>;
    // Gives a made widget row `at`, whenever it is given another row or the same one again.
    using Update = std::function<void(QWidget* widget, std::size_t at)>;

    enum class Build { inView, everyRow };

    RowList(QScrollArea* scroll, int spacing, Make make, Update update, QWidget* parent = nullptr)
        : RowList(Build::inView, scroll, spacing, std::move(make), std::move(update), parent) {}
    RowList(Build build, QScrollArea* scroll, int spacing, Make make, Update update, QWidget* parent = nullptr);

    // The rows, one per id (a repeated id is left out). The rows may all have changed: the widgets
    // built are given their rows again, by id where they can be, and the heights measured again.
    void setRows(std::vector<std::string> ids);
    // The same, for ids held elsewhere: only those the list does not hold yet are copied. An id
    // that stays is shared with its row, which is matched to it without comparing it again.
    void setRowsFrom(const std::vector<std::string_view>& ids);
    std::size_t count() const { return ids_.size(); }
    std::vector<std::string> ids() const;
    // With every row built: hides the rows with these ids, now and whenever they are given again,
    // and shows the others. A hidden row keeps its widget, takes no room (no height, no spacing)
    // and is out of the Tab order; shown again, it stands where its place in the list says.
    void setHidden(std::unordered_set<std::string> ids);
    // The index in the ids given to `setRows` of the row at `at` in the list.
    std::size_t sourceIndex(std::size_t at) const { return sources_.empty() ? at : sources_[at]; }

    // The widget of `id`; null while the row is out of view or the list not yet shown (or has no
    // such id).
    QWidget* row(const std::string& id) const;
    QWidget* widgetAt(std::size_t at) const;
    // The row (in the list's order) that `widget` shows, `widget` being a row's widget or a
    // widget inside one; none for anything else.
    std::optional<std::size_t> indexOf(const QWidget* widget) const;
    std::optional<std::string> idOf(const QWidget* widget) const;

    // Calls `f(widget, at)` for each row that has a widget, `at` being as given to `Update`. `f`
    // may move the focus, and a focus that moves may place the rows again: it runs over the rows
    // built when the call began (a widget given up meanwhile is only deleted later).
    void forEachBuilt(const std::function<void(QWidget*, std::size_t)>& f) const;

    // The widget of a row that takes the keyboard focus; by default the row's first widget that
    // takes it with Tab.
    void setFocusTarget(std::function<QWidget*(QWidget* row)> target) { focusTarget_ = std::move(target); }
    // Scrolls row `at` (in the list's order) into view, makes it and gives it the focus.
    void focusRow(std::size_t at, Qt::FocusReason reason);

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override;

private:
    struct Heights {
        int width = 0;
        std::vector<int> heights;  // -1 until measured
        std::size_t measured = 0;
        long long measuredSum = 0;
        std::size_t cursor = 0;           // where the idle measuring goes on
        std::size_t measuredFromTop = 0;  // the rows before it are all measured
        int estimate() const;
    };

    Heights& heightsFor(int width);
    bool measure(Heights& heights, std::size_t at);
    bool measureBuilt(Heights& heights, std::size_t at, std::vector<QWidget*>& fresh);
    void record(Heights& heights, std::size_t at, int height);
    QWidget* bringWidget(std::size_t at);
    int heightAt(int width, std::size_t at);
    const std::vector<int>& offsetsFor(int width);
    std::pair<std::size_t, std::size_t> rangeInView(int width);
    void place();
    void placeOnce();
    QWidget* bringRow(std::size_t at);
    QWidget* makeWidget(std::size_t at);
    QWidget* focusTargetOf(QWidget* row) const;
    void retire(QWidget* widget);
    void measureSome();
    using SharedId = std::shared_ptr<const std::string>;
    void setShared(std::vector<SharedId> ids);
    void setEveryRow(const std::vector<SharedId>& old);
    void orderFocusChain(const std::vector<QWidget*>& rows);

    class EveryRowLayout;

    // Ids may be paths of any length (one deep in a chain of folders is hundreds of kilobytes), and
    // every change of the rows hashes each id: this reads the length and at most 192 bytes, from
    // the start, the middle and the end, where paths that differ differ. Lookups still compare
    // whole ids, unless both are the one string the list holds.
    struct IdHash {
        std::size_t operator()(std::string_view id) const;
    };
    struct IdEqual {
        bool operator()(std::string_view a, std::string_view b) const {
            return a.size() == b.size() && (a.data() == b.data() || a == b);
        }
    };

    EveryRowLayout* everyRow_ = nullptr;  // the placement of every row, in that mode
    QScrollArea* scroll_;
    int spacing_;
    Make make_;
    Update update_;
    std::function<QWidget*(QWidget*)> focusTarget_;
    std::unordered_set<std::string> hidden_;
    std::vector<SharedId> ids_;
    std::vector<std::size_t> sources_;                                          // empty while no id was left out
    std::unordered_map<std::string_view, std::size_t, IdHash, IdEqual> index_;  // into ids_
    std::vector<Heights> caches_;
    std::vector<int> offsets_;
    int offsetsWidth_ = -1;
    std::unordered_map<std::size_t, QWidget*> built_;
    std::vector<QWidget*> spare_;
    QWidget* measurer_ = nullptr;
    QTimer measureTimer_;
    std::size_t margin_ = 2;  // rows built either side of the view
    int pendingShift_ = 0;
    bool placing_ = false;
    bool placeAgain_ = false;
};

}  // namespace morvo

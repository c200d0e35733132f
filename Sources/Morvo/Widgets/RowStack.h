#pragma once
// A column of rows kept by id, for lists that change one item at a time.

#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvo {

class RowLayout;

// Rows kept by id: `sync` reuses the widget of every id it already has (calling `update`), makes
// the missing ones (`make`), drops the rest and restores the order. A change of one item touches
// only its row, so lists of thousands stay responsive.
class RowStack : public QWidget {
    Q_OBJECT

public:
    explicit RowStack(int spacing, QWidget* parent = nullptr);
    void sync(const std::vector<std::string>& ids, const std::function<QWidget*(std::size_t)>& make,
              const std::function<void(QWidget*, std::size_t)>& update);
    QWidget* row(const std::string& id) const;
    const std::vector<std::string>& ids() const { return ids_; }
    std::size_t count() const { return ids_.size(); }

private:
    RowLayout* layout_;
    std::vector<std::string> ids_;
    std::unordered_map<std::string, QWidget*> rows_;
};

}  // namespace morvo

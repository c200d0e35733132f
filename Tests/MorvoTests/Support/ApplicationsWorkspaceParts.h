#pragma once
// The Applications page's parts, found as the window finds them: by the object names the page
// gives them. A detail pane or empty state that gave way is gone first.

#include "Morvo/Applications/ApplicationsWorkspaceView.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Widgets/Notes.h"
#include "Morvo/Widgets/RowList.h"
#include "Support/NamedPart.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <vector>

namespace morvo::testing {

struct ApplicationsWorkspaceParts {
    const ApplicationsWorkspaceView& view;

    template <class T = QWidget>
    T* part(const char* name) const {
        return namedPart<T>(view, name);
    }
    // The widget named `name` once those that gave way are gone, or null.
    template <class T = QWidget>
    T* shown(const char* name) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* searchField() const { return part<QLineEdit>("applications-search"); }
    KitButton* clearSearchButton() const { return part<KitButton>("applications-clear-search"); }
    QString listCountText() const { return part<TextLabel>("applications-count")->text(); }
    // The rows of the listed (filtered) applications, in order.
    std::vector<ApplicationRow*> rows() const {
        auto* list = part<RowList>("applications-rows");
        std::vector<ApplicationRow*> rows;
        for (std::size_t at = 0; at < list->count(); ++at)
            if (QWidget* row = list->widgetAt(at); row && !row->isHidden())
                rows.push_back(static_cast<ApplicationRow*>(row));
        return rows;
    }
    // Null while an application is shown.
    EmptyState* emptyState() const { return shown<EmptyState>("applications-empty"); }
    // Null without a selection.
    QWidget* detail() const { return shown("applications-detail"); }
    StateCheckBox* includeBundleCheckBox() const {
        QWidget* pane = detail();
        return pane ? pane->findChild<StateCheckBox*>(QStringLiteral("application-include-bundle")) : nullptr;
    }
    KitButton* addButton() const {
        QWidget* pane = detail();
        return pane ? pane->findChild<KitButton*>(QStringLiteral("application-add-to-queue")) : nullptr;
    }
    // "<n> ready to add"; empty without a selection.
    QString readyText() const {
        QWidget* pane = detail();
        return pane ? pane->findChild<TextLabel*>(QStringLiteral("application-ready"))->text() : QString();
    }
};

inline ApplicationsWorkspaceParts applicationsPage(const ApplicationsWorkspaceView& view) { return {view}; }

}  // namespace morvo::testing

#pragma once
// The review sheet's parts, found as the window finds them: by the object names the sheet gives
// them. Lines and rows a refresh replaced are gone first.

#include "Morvo/Cleanup/CleanupReviewSheet.h"
#include "Morvo/Cleanup/CleanupRows.h"
#include "Morvo/Kit/ViewKit.h"
#include "Morvo/Widgets/RowList.h"
#include "Morvo/Widgets/RowPieces.h"
#include "Support/NamedPart.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvo::testing {

struct ReviewSheetParts {
    const CleanupReviewSheet& sheet;

    template <class T = QWidget>
    T* part(const char* name) const {
        return namedPart<T>(sheet, name);
    }
    QString selectedCountText() const { return part<SymbolLabel>("review-selected")->text(); }
    QString selectedBytesText() const { return part<TextLabel>("review-bytes")->text(); }
    QString includedFilesText() const { return part<TextLabel>("review-files")->text(); }
    KitButton* closeButton() const { return part<KitButton>("review-close"); }
    KitButton* backButton() const { return part<KitButton>("review-back"); }
    KitButton* moveButton() const { return part<KitButton>("cleanup-open-confirmation"); }
    KitButton* cancelButton() const { return part<CleanupBusyRow>("review-busy")->cancelButton(); }
    QString busyText() const { return part<CleanupBusyRow>("review-busy")->text(); }
    // Empty while rows are listed.
    QString placeholderText() const {
        auto* label = part<TextLabel>("review-placeholder");
        return label->isHidden() ? QString() : label->text();
    }
    // Null while the row is out of view or the sheet not yet shown.
    CleanupPreviewItemRow* row(const std::string& id) const {
        return static_cast<CleanupPreviewItemRow*>(part<RowList>("review-rows")->row(id));
    }
    std::size_t rowCount() const { return part<RowList>("review-rows")->count(); }
    std::vector<CleanupMessage*> noteLines() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto found = part("review-notes")->findChildren<CleanupMessage*>();
        return {found.begin(), found.end()};
    }
};

inline ReviewSheetParts review(const CleanupReviewSheet& sheet) { return {sheet}; }

}  // namespace morvo::testing

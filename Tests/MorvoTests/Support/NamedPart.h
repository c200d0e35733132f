#pragma once
// A view's part found as the window finds it: by the object name the view gives it. A part the
// view's last refresh replaced is gone first.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

namespace morvo::testing {

template <class T = QObject>
T* namedPart(const QObject& owner, const char* name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* found = owner.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

}  // namespace morvo::testing

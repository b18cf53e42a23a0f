// SPDX-License-Identifier: MIT
// cClientTimeout: the single-shot timer that ends a note connection a fixed
// time after it was made. Started by its constructor, never reset.
#pragma once

#include <QPointer>
#include <QTimer>

namespace server {

class cConnection;

class cClientTimeout : public QTimer {
    Q_OBJECT
public:
    // Starts at once: period in milliseconds (180000 in service).
    cClientTimeout(cConnection *client, int periodMs);

    cConnection *ParentSocket() const { return m_parent; }

private:
    void Action();

    QPointer<cConnection> m_parent;
};

} // namespace server

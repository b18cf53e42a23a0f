// SPDX-License-Identifier: MIT
// cClientTimeout: the single-shot timer that ends a note connection a fixed
// time after it was made. Started by its constructor, never reset.
#pragma once

#include <QPointer>
#include <QTimer>

namespace server {

class cClient;

class cClientTimeout : public QTimer {
    Q_OBJECT
public:
    // Starts at once: period in milliseconds (180000 in service).
    cClientTimeout(cClient *client, int periodMs);

    cClient *ParentSocket() const { return m_parent; }

private:
    void Action();

    QPointer<cClient> m_parent;
};

}  // namespace server

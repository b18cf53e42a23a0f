// SPDX-License-Identifier: MIT
#include "tests/console/window_host.h"

#include <QCoreApplication>

namespace consoletest {

WindowHost::WindowHost(const console::wServer::Hooks &hooks)
{
    console::wServer::setHooks(hooks);
    console::wServer::setService(&host.service);
}

WindowHost::~WindowHost()
{
    host.context.console = nullptr;
    console::wServer::release();
    // What the window deleted later goes now, before the store closes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    console::wServer::setHooks(console::wServer::realHooks());
    console::wServer::setService(nullptr);
}

console::wServer &WindowHost::window()
{
    console::wServer &w = console::wServer::instance();
    host.context.console = &w;
    return w;
}

} // namespace consoletest

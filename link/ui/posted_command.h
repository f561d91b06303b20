#pragma once
// A command id posted to a window as a Qt event: any thread posts, the window's thread
// handles it. The posting target is how the core's notifications reach a window.
#include "common/command_target.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

class CommandEvent : public QEvent {
public:
    explicit CommandEvent(int id) : QEvent(Type()), m_id(id) {}
    int Id() const { return m_id; }
    static QEvent::Type Type() {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

private:
    int m_id;
};

// Queues each posted id to `receiver`; thread-safe. The receiver must outlive every thread
// that may still post to it.
class PostingTarget : public CommandTarget {
public:
    explicit PostingTarget(QObject* receiver) : m_receiver(receiver) {}
    void Post(int id) override { QCoreApplication::postEvent(m_receiver, new CommandEvent(id)); }

private:
    QObject* m_receiver;
};

// A client on Debian's libcommuni (Qt 5): an IrcConnection whose every
// message signal is connected to a counting handler that reads the fields
// a chat view would show.  The library answers the PING itself.  The
// event loop ends when the server closes the connection.
#include "ClientReport.h"

#include <IrcConnection>
#include <IrcMessage>
#include <QAbstractSocket>
#include <QCoreApplication>
#include <QTimer>

namespace {

// Global, because the connected lambdas capture nothing; every handler adds to it and main prints
// it at the end.
orv::bench::Tally tally;

// Counts one event per call and adds each field's QString::size(), which counts UTF-16 code units,
// not bytes.
void Touch(std::initializer_list<QString> fields)
{
    ++tally.Events;
    for (const QString& field : fields)
        tally.Field(static_cast<std::size_t>(field.size()));
}

// Each getter makes the library produce that field, as a chat view would. List fields are joined
// into one temporary string first, so separators count as well: names "a" and "bb" give "a,bb",
// size 4.
void CountMessages(IrcConnection& connection)
{
    QObject::connect(&connection, &IrcConnection::privateMessageReceived,
                     [](IrcPrivateMessage* m) { Touch({m->nick(), m->ident(), m->host(), m->target(), m->content()}); });
    QObject::connect(&connection, &IrcConnection::noticeMessageReceived,
                     [](IrcNoticeMessage* m) { Touch({m->nick(), m->target(), m->content()}); });
    QObject::connect(&connection, &IrcConnection::joinMessageReceived,
                     [](IrcJoinMessage* m) { Touch({m->nick(), m->ident(), m->host(), m->channel()}); });
    QObject::connect(&connection, &IrcConnection::partMessageReceived,
                     [](IrcPartMessage* m) { Touch({m->nick(), m->ident(), m->host(), m->channel(), m->reason()}); });
    QObject::connect(&connection, &IrcConnection::quitMessageReceived,
                     [](IrcQuitMessage* m) { Touch({m->nick(), m->ident(), m->host(), m->reason()}); });
    QObject::connect(&connection, &IrcConnection::nickMessageReceived,
                     [](IrcNickMessage* m) { Touch({m->oldNick(), m->newNick()}); });
    QObject::connect(&connection, &IrcConnection::modeMessageReceived,
                     [](IrcModeMessage* m) { Touch({m->nick(), m->target(), m->mode(), m->argument()}); });
    QObject::connect(&connection, &IrcConnection::topicMessageReceived,
                     [](IrcTopicMessage* m) { Touch({m->nick(), m->channel(), m->topic()}); });
    QObject::connect(&connection, &IrcConnection::kickMessageReceived,
                     [](IrcKickMessage* m) { Touch({m->nick(), m->channel(), m->user(), m->reason()}); });
    QObject::connect(&connection, &IrcConnection::namesMessageReceived,
                     [](IrcNamesMessage* m) { Touch({m->channel(), m->names().join(QLatin1Char(','))}); });
    QObject::connect(&connection, &IrcConnection::numericMessageReceived,
                     [](IrcNumericMessage* m) { Touch({m->prefix(), m->parameters().join(QLatin1Char(' '))}); });
    QObject::connect(&connection, &IrcConnection::motdMessageReceived,
                     [](IrcMotdMessage* m) { Touch({m->lines().join(QLatin1Char('\n'))}); });
    QObject::connect(&connection, &IrcConnection::inviteMessageReceived,
                     [](IrcInviteMessage* m) { Touch({m->nick(), m->channel()}); });
    QObject::connect(&connection, &IrcConnection::errorMessageReceived,
                     [](IrcErrorMessage* m) { Touch({m->error()}); });
    // Counted like any other message, even though the library sends the reply.
    QObject::connect(&connection, &IrcConnection::pingMessageReceived,
                     [](IrcPingMessage* m) { Touch({m->argument()}); });
    QObject::connect(&connection, &IrcConnection::whoisMessageReceived,
                     [](IrcWhoisMessage* m) { Touch({m->nick(), m->realName()}); });
    QObject::connect(&connection, &IrcConnection::whoReplyMessageReceived,
                     [](IrcWhoReplyMessage* m) { Touch({m->nick(), m->realName()}); });
}

} // namespace

int main(int argc, char** argv)
{
    // Bad arguments end the process before Qt starts. The watchdog is armed before any connection
    // is tried.
    const auto arguments = orv::bench::ParseClientArguments(argc, argv);
    orv::bench::ArmWatchdog();
    QCoreApplication application(argc, argv);
    IrcConnection connection;
    connection.setHost(QStringLiteral("127.0.0.1"));
    connection.setPort(arguments.Port);
    connection.setUserName(QStringLiteral("bot"));
    connection.setNickName(QString::fromStdString(arguments.Nick));
    connection.setRealName(QStringLiteral("Burst Bot"));
    connection.setReconnectDelay(0);
    // Qt's socket otherwise takes in all that has arrived before the
    // library parses any of it, and the messages of one such read are only
    // freed once the event loop runs again: a burst would be held whole.
    connection.socket()->setReadBufferSize(64 * 1024);
    CountMessages(connection);
    // MarkConnected keeps only the first time, so a second connected signal does not move the
    // start of the CPU count.
    QObject::connect(&connection, &IrcConnection::connected, [] { tally.MarkConnected(); });
    // Whichever of disconnection or socket error comes first ends the event loop, and the report
    // is printed after exec returns.
    QObject::connect(&connection, &IrcConnection::disconnected, &application, &QCoreApplication::quit);
    QObject::connect(&connection, &IrcConnection::socketError, &application, &QCoreApplication::quit);
    // At 140 seconds, below the 150-second watchdog alarm, so a run the server never ends still
    // quits the loop and prints its report before SIGALRM ends the process.
    QTimer::singleShot(140 * 1000, &application, &QCoreApplication::quit);
    connection.open();
    application.exec();
    // Without channel counts the report shows -1 for channels and members. CpuAtEnd is never
    // marked here, so the CPU time runs up to this call.
    orv::bench::PrintReport(tally);
    return 0;
}

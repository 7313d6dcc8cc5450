// Links: which words are web addresses, and that opening one starts a
// browser program with the address as its only argument, never a shell.
#include "ViewsTestKit.h"

#include "views/WebLinks.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orv::test {
namespace {

TEST(WebLinks, OnlyHttpHttpsAndFtpAddressesAreOpened)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.org/a?b=c", "http://example.org/a?b=c"},
        {"HTTPS://Example.org", "https://example.org"},
        {"www.example.org/x", "http://www.example.org/x"},
        {"ftp.example.org", "ftp://ftp.example.org"},
        {"ftp://ftp.example.org/pub", "ftp://ftp.example.org/pub"},
        {"http://example.org/caf\xC3\xA9", "http://example.org/caf%C3%A9"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)//www.x", nullptr},
        {"xwww.example.org", nullptr},
        {"<http://example.org>", nullptr},
        {"http://", nullptr},
        {"-http://example.org", nullptr},
    };
    for (const auto& [word, address] : cases) {
        const auto url = TWebLinks::WebAddress(word);
        if (address) {
            ASSERT_TRUE(url) << word;
            EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), address) << word;
        } else {
            // Google Test evaluates the message only when the expectation fails, that is when url
            // holds a value, so the dereference runs only then.
            EXPECT_FALSE(url) << word << " -> " << url->toString().toStdString();
        }
    }
}

// Puts stub browser programs first on PATH; each records its arguments, one
// per line after their count, and appends a blank line.
class StubBrowsers : public ::testing::Test {
protected:
    // PATH is set to the temporary directory alone, so only installed stubs can be found; the
    // destructor puts the saved PATH back.
    StubBrowsers() : savedPath(qgetenv("PATH"))
    {
        qputenv("PATH", dir.path().toLocal8Bit());
        page = fixture.registry.NewChannel("#chat");
    }
    ~StubBrowsers() override { qputenv("PATH", savedPath); }

    void Install(const QString& program)
    {
        QFile script(dir.filePath(program));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Each call appends its argument count, each argument on its own line, and then an empty
        // line. One argument "u" writes "1\nu\n\n", so each "\n\n" ends one call.
        script.write(QStringLiteral("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; echo; } >> '%1'\n")
                         .arg(Record())
                         .toLocal8Bit());
        script.close();
        script.setPermissions(QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    }
    QString Record() const { return dir.filePath("record"); }
    // What the stubs wrote once `calls` invocations have finished.
    QString Recorded(int calls)
    {
        // The stub runs as a separate process, so the file is polled for up to ten seconds.
        // Whatever is there is returned if the time runs out.
        QString text;
        (void)QTest::qWaitFor(
            [&] {
                QFile file(Record());
                text = file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
                return text.count(QStringLiteral("\n\n")) >= calls;
            },
            10000);
        return text;
    }

    QTemporaryDir dir;
    QByteArray savedPath;
    PageFixture fixture;
    TChannel* page = nullptr;
};

TEST_F(StubBrowsers, NewBrowserGetsTheAddressAsItsOnlyArgument)
{
    Install("x-www-browser");
    // Both words are rejected, and each prints one line on the page.
    page->OpenLink("file:///etc/passwd", true);
    page->OpenLink("www.x;touch${IFS}pwned", false);
    EXPECT_EQ(page->MessagePane()->LineCount(), 2);
    EXPECT_EQ(LineText(*page->MessagePane(), 0), "- Not a web address, not opened: file:///etc/passwd");

    // The address reaches the stub as one argument, with "${", "}" and the backticks
    // percent-encoded. No shell runs it, so no file "pwned" appears. Success prints no line, so
    // the count stays at two.
    page->OpenLink("http://example.org/a;touch${IFS}pwned$(id)&b=`id`", true);
    EXPECT_EQ(Recorded(1).toStdString(), "1\nhttp://example.org/a;touch$%7BIFS%7Dpwned$(id)&b=%60id%60\n\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_EQ(page->MessagePane()->LineCount(), 2);
}

// Receives what the desktop's URL handling is asked to open.
class UrlSink : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { Urls.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }

public:
    std::vector<std::string> Urls;
};

TEST(WebLinks, ExistingBrowserGoesThroughTheDesktopsUrlHandling)
{
    PageFixture fixture;
    TChannel& page = *fixture.registry.NewChannel("#chat");
    UrlSink sink;
    // OpenLink called with false goes through QDesktopServices; only "http" is routed to the sink
    // here.
    QDesktopServices::setUrlHandler("http", &sink, "open");
    page.OpenLink("www.example.org/x", false);
    page.OpenLink("file:///etc/passwd", false);
    // The handler is unset before the expectations, so a failing expectation cannot leave it
    // registered.
    QDesktopServices::unsetUrlHandler("http");
    EXPECT_EQ(sink.Urls, (std::vector<std::string>{"http://www.example.org/x"}));
    EXPECT_EQ(LastLine(*page.MessagePane()), "- Not a web address, not opened: file:///etc/passwd");
}

TEST_F(StubBrowsers, NoBrowserProgramPrintsALine)
{
    // No stub is installed in this test, so no browser can start, and a line is printed instead.
    page->OpenLink("https://example.org", true);
    EXPECT_EQ(LastLine(*page->MessagePane()), "- Could not start a browser for https://example.org");
}

} // namespace
} // namespace orv::test

#include "WebLinksTest.moc"

// A native host: it loads the installed component library by its path and
// reaches the control only through the exported entry points, the function
// tables and calls by member id.  What the control shows is read from the
// toolkit's widget tree, as a person would read the screen.
#include "HostTestKit.h"

#include "control/ORVChatProject_TLB.h"
#include "support/IrcServer.h"

#include <dlfcn.h>

#include <QPointer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The library's entry points, from the path the test run installed it to.
struct Library {
    // The environment variable takes precedence over the built-in path; RTLD_NOW resolves all of
    // the library's symbols at load time, so a missing symbol shows up here. If the load fails,
    // handle stays null and every entry point stays null.
    Library()
    {
        const char* path = std::getenv("ORVCHAT_LIBRARY");
        file = path ? path : ORVCHAT_INSTALLED_LIBRARY;
        handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        getClassObject = reinterpret_cast<OrvDllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<OrvDllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<OrvDllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<OrvDllUnregisterServerFn>(::dlsym(handle, "DllUnregisterServer"));
        getVersion = reinterpret_cast<OrvDllGetVersionFn>(::dlsym(handle, "DllGetVersion"));
    }
    // The library counts as loaded only when all five entry points were found.
    bool loaded() const { return getClassObject && canUnloadNow && registerServer && unregisterServer && getVersion; }

    std::string file;
    void* handle = nullptr;
    OrvDllGetClassObjectFn getClassObject = nullptr;
    OrvDllCanUnloadNowFn canUnloadNow = nullptr;
    OrvDllRegisterServerFn registerServer = nullptr;
    OrvDllUnregisterServerFn unregisterServer = nullptr;
    OrvDllGetVersionFn getVersion = nullptr;
};

// One Library per process, loaded on first use; nothing here closes it, so it lives across all
// tests and canUnloadNow sees every object still alive.
Library& library()
{
    static Library instance;
    return instance;
}

// An IORVChatEvents object of the host's own, counting what it hears.
struct Sink : IORVChatEvents {
    Sink() : IORVChatEvents{&table} {}
    // Advise takes an IOrvUnknown; the sink hands itself over as one, because its event table
    // begins with the same three entries.
    IOrvUnknown* unknown() { return reinterpret_cast<IOrvUnknown*>(static_cast<IORVChatEvents*>(this)); }
    // Casts back from the interface pointer the library passes in to the Sink that holds it.
    static Sink& self(IORVChatEvents* e) { return *static_cast<Sink*>(e); }

    // refs starts at 1 for the test's own hold on the sink; each other counter counts one kind of
    // event.
    int refs = 1, activate = 0, click = 0, dblClick = 0, destroy = 0, deactivate = 0, paint = 0;
    QString keys;
    std::function<void(std::int16_t&)> onKey;
    std::function<void()> onClick;

    // The entries must follow the order of IORVChatEventsVtbl: QueryInterface, AddRef and Release
    // first, then one entry per event.
    static inline const IORVChatEventsVtbl table = {
        [](IORVChatEvents* e, const OrvGuid* iid, void** object) -> OrvHResult {
            // Only the unknown and the event interface are answered, and a reference is added only
            // when the answer is yes: refs grows by the boolean.
            const bool known = OrvIsEqualGuid(iid, &IID_IOrvUnknown) || OrvIsEqualGuid(iid, &DIID_IORVChatEvents);
            *object = known ? e : nullptr;
            self(e).refs += known;
            return known ? ORV_S_OK : ORV_E_NOINTERFACE;
        },
        [](IORVChatEvents* e) -> uint32_t { return ++self(e).refs; },
        [](IORVChatEvents* e) -> uint32_t { return --self(e).refs; },
        [](IORVChatEvents* e) { ++self(e).activate; },
        [](IORVChatEvents* e) {
            ++self(e).click;
            if (self(e).onClick)
                self(e).onClick();
        },
        nullptr, // a host may leave out what it does not want
        [](IORVChatEvents* e) { ++self(e).dblClick; },
        [](IORVChatEvents* e) { ++self(e).destroy; },
        [](IORVChatEvents* e) { ++self(e).deactivate; },
        [](IORVChatEvents* e, int16_t* key) {
            // Each key is recorded as a character before onKey runs; onKey receives the key by
            // reference, and a zero written to it keeps the key out of the input line.
            self(e).keys += QChar(char16_t(*key));
            if (self(e).onKey)
                self(e).onKey(*key);
        },
        [](IORVChatEvents* e) { ++self(e).paint; },
    };
};

// An object that offers no event interface.
struct Stranger : IOrvUnknown {
    // A stack object that refuses every interface; AddRef and Release always return 1 and count
    // nothing.
    static OrvHResult refuse(IOrvUnknown*, const OrvGuid*, void** object)
    {
        *object = nullptr;
        return ORV_E_NOINTERFACE;
    }
    static uint32_t one(IOrvUnknown*) { return 1; }
    static inline const IOrvUnknownVtbl table = {refuse, one, one};
    Stranger() : IOrvUnknown{&table} {}
};

// One control made through the class factory.
struct Instance {
    // Gets the factory, makes an IORVChat with it, releases the factory and asks the chat object
    // for IOrvControl. If any step fails, chat or control stays null, which the tests check before
    // use.
    Instance()
    {
        void* factory = nullptr;
        if (!library().loaded() || ORV_FAILED(library().getClassObject(&CLSID_ORVChat, &IID_IOrvClassFactory, &factory)))
            return;
        auto* f = static_cast<IOrvClassFactory*>(factory);
        void* object = nullptr;
        f->lpVtbl->CreateInstance(f, nullptr, &IID_IORVChat, &object);
        f->lpVtbl->Release(f);
        chat = static_cast<IORVChat*>(object);
        void* site = nullptr;
        if (chat)
            chat->lpVtbl->QueryInterface(chat, &IID_IOrvControl, &site);
        control = static_cast<IOrvControl*>(site);
    }
    ~Instance() { release(); }
    // Releases control before chat and then nulls both, so a release made by the test itself makes
    // the destructor do nothing further.
    void release()
    {
        if (control)
            control->lpVtbl->Release(control);
        if (chat)
            chat->lpVtbl->Release(chat);
        chat = nullptr;
        control = nullptr;
    }

    const IORVChatVtbl& v() const { return *chat->lpVtbl; }
    // The text returned is taken over and freed with std::free; no text reads as an empty string.
    std::string error() const
    {
        char* text = nullptr;
        control->lpVtbl->GetErrorInfo(control, &text);
        std::string result = text ? text : "";
        std::free(text);
        return result;
    }
    std::string get(OrvHResult (*getter)(IORVChat*, char**)) const
    {
        char* text = nullptr;
        EXPECT_EQ(getter(chat, &text), ORV_S_OK);
        // A null string reads as "<null>", so a getter that returns nothing is told apart from one
        // that returns an empty string.
        std::string result = text ? text : "<null>";
        std::free(text);
        return result;
    }
    // The form, found through the control's own window.
    QWidget* form() const
    {
        uint64_t window = 0;
        control->lpVtbl->GetWindow(control, &window);
        QWidget* frame = QWidget::find(WId(window));
        return frame ? frame->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    }
    // Runs the thread's events through the control until done holds.
    bool pump(const std::function<bool()>& done, int timeoutMs = 10000) const
    {
        // Works in slices of 20 ms through the control's DoEvents, so 10000 ms makes up to 500
        // slices; done is checked once more after the last slice, so a condition met during it
        // still counts.
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            if (done())
                return true;
            control->lpVtbl->DoEvents(control, 20);
        }
        return done();
    }

    IORVChat* chat = nullptr;
    IOrvControl* control = nullptr;
};

class NativeHost : public ::testing::Test {
protected:
    // Every test stops at the start, printing the path and dlerror's text, if the library or any
    // entry point is missing.
    void SetUp() override { ASSERT_TRUE(library().loaded()) << "cannot load " << library().file << ": " << ::dlerror(); }
};

TEST_F(NativeHost, EntryPointsRefuseWhatTheyDoNotMakeAndTellTheirVersion)
{
    // object starts as a non-null value, so the checks can see that a failed call wrote null into
    // it.
    void* object = reinterpret_cast<void*>(1);
    const OrvGuid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(library().getClassObject(&other, &IID_IOrvClassFactory, &object), ORV_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(library().getClassObject(&CLSID_ORVChat, &IID_IORVChat, &object), ORV_E_NOINTERFACE);
    EXPECT_EQ(library().getClassObject(&CLSID_ORVChat, nullptr, &object), ORV_E_POINTER);
    EXPECT_EQ(library().getClassObject(&CLSID_ORVChat, &IID_IOrvClassFactory, nullptr), ORV_E_POINTER);

    auto* factory = static_cast<IOrvClassFactory*>(nullptr);
    ASSERT_EQ(library().getClassObject(&CLSID_ORVChat, &IID_IOrvClassFactory, reinterpret_cast<void**>(&factory)),
              ORV_S_OK);
    IOrvUnknown outer{};
    // A non-null outer object asks for aggregation, which the factory refuses.
    EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, &outer, &IID_IORVChat, &object), ORV_CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &other, &object), ORV_E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    factory->lpVtbl->Release(factory);

    OrvDllVersionInfo info{};
    // A Size of zero is refused; the caller must first set Size to the size of the structure.
    EXPECT_EQ(library().getVersion(&info), ORV_E_INVALIDARG);
    info.Size = sizeof info;
    ASSERT_EQ(library().getVersion(&info), ORV_S_OK);
    EXPECT_EQ(std::to_string(info.Major) + "." + std::to_string(info.Minor) + "." + std::to_string(info.Build) + "." +
                  std::to_string(info.Revision),
              "1.0.2.30");
    EXPECT_TRUE(info.Flags & ORV_DLLVER_SELFREGISTER);
}

TEST_F(NativeHost, TheLibraryMayBeUnloadedOnlyWhenNoObjectAndNoLockRemains)
{
    // No object may be alive at the start of this test, which includes the objects of tests that
    // ran before it.
    EXPECT_EQ(library().canUnloadNow(), ORV_S_OK);
    auto instance = std::make_unique<Instance>();
    ASSERT_NE(instance->chat, nullptr);
    EXPECT_EQ(library().canUnloadNow(), ORV_S_FALSE);
    IOrvFont* font = nullptr;
    ASSERT_EQ(instance->v().get_Font(instance->chat, &font), ORV_S_OK);
    instance.reset();
    // The font was taken from the control and keeps the library loaded on its own after the
    // control is gone.
    EXPECT_EQ(library().canUnloadNow(), ORV_S_FALSE) << "the font object still lives";
    font->lpVtbl->Release(font);
    EXPECT_EQ(library().canUnloadNow(), ORV_S_OK);

    IOrvClassFactory* factory = nullptr;
    library().getClassObject(&CLSID_ORVChat, &IID_IOrvClassFactory, reinterpret_cast<void**>(&factory));
    // A lock on the server holds the library in the same way as a live object, until it is
    // unlocked.
    factory->lpVtbl->LockServer(factory, ORV_TRUE);
    EXPECT_EQ(library().canUnloadNow(), ORV_S_FALSE);
    factory->lpVtbl->LockServer(factory, ORV_FALSE);
    EXPECT_EQ(library().canUnloadNow(), ORV_S_OK);
}

TEST_F(NativeHost, RegistrationWritesAndRemovesTheUsersRecord)
{
    // The pid gives each run its own data directory, and XDG_DATA_HOME points registration there,
    // away from the user's real files.
    const fs::path home = fs::temp_directory_path() / ("orvchat-xdg-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    const fs::path record = home / "orvchat" / "classes" / "{ECAE1E38-3E9E-4F9E-A46F-0E50264F20E0}.conf";

    ASSERT_EQ(library().registerServer(), ORV_S_OK);
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    const std::string lines = text.str();
    // Each expected line is looked for anywhere in the record, so their order is not checked; the
    // library line must be the canonical path of the loaded file.
    for (const std::string& expected :
         {std::string("ClassId={ECAE1E38-3E9E-4F9E-A46F-0E50264F20E0}\n"), "Library=" + fs::canonical(library().file).string() + "\n",
          std::string("ThreadingModel=Apartment\n"), std::string("MiscStatus=0x32191\n"), std::string("Version=1.0.2.30\n")})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << " missing from:\n" << lines;

    EXPECT_EQ(library().unregisterServer(), ORV_S_OK);
    EXPECT_FALSE(fs::exists(record));
    // A second removal finds no record and still succeeds.
    EXPECT_EQ(library().unregisterServer(), ORV_S_OK) << "removing what is not there is no failure";

    ::setenv("XDG_DATA_HOME", "relative/dir", 1);
    // HOME is saved so it can be restored after the failing registration.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("HOME");
    // With a relative XDG_DATA_HOME and no HOME, registration has nowhere to write and fails with
    // the class error.
    EXPECT_EQ(library().registerServer(), ORV_SELFREG_E_CLASS);
    ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(home);
}

// The server is shared by the whole suite, while each test gets its own sink and instance. SetUp
// attaches the sink, gives the control its rectangle and makes it visible, in that order, and
// TearDown detaches the sink before the members are destroyed.
class NativeHostOnline : public NativeHost {
protected:
    static void SetUpTestSuite() { server = new IrcServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        NativeHost::SetUp();
        ASSERT_TRUE(server->running()) << server->log();
        ASSERT_NE(instance.chat, nullptr);
        ASSERT_EQ(instance.control->lpVtbl->Advise(instance.control, sink.unknown()), ORV_S_OK);
        ASSERT_EQ(instance.control->lpVtbl->SetObjectRect(instance.control, 0, 0, 760, 560), ORV_S_OK);
        ASSERT_EQ(instance.v().put_Visible(instance.chat, ORV_TRUE), ORV_S_OK);
    }
    void TearDown() override
    {
        if (instance.control)
            instance.control->lpVtbl->Advise(instance.control, nullptr);
    }
    // Four writes go in: server, nickname, port and default channel; the connection is then made
    // from them.
    void connect(const char* nick, const char* channel)
    {
        const std::string port = server->portText();
        EXPECT_EQ(instance.v().put_server(instance.chat, "127.0.0.1"), ORV_S_OK);
        EXPECT_EQ(instance.v().put_nickname(instance.chat, nick), ORV_S_OK);
        EXPECT_EQ(instance.v().put_port(instance.chat, port.c_str()), ORV_S_OK);
        EXPECT_EQ(instance.v().put_defaultchannel(instance.chat, channel), ORV_S_OK);
    }

    static IrcServer* server;
    Sink sink;
    Instance instance;
};

IrcServer* NativeHostOnline::server = nullptr;

TEST_F(NativeHostOnline, FourWritesConnectAndJoinWhileTheReadsStayEmpty)
{
    connect("native", "#native");
    QWidget* form = instance.form();
    ASSERT_NE(form, nullptr);
    // On failure the Status page's text is printed, to show how far the connection got.
    EXPECT_TRUE(instance.pump([&] { return tabIndex(*form, "#native") >= 0; })) << pageText(*form, "Status").toStdString();
    const QString status = pageText(*form, "Status");
    EXPECT_TRUE(status.contains("Connecting to 127.0.0.1"));
    EXPECT_TRUE(status.contains(QStringLiteral("Connected to 127.0.0.1:%1").arg(server->portText().c_str())));
    // Even after the writes have taken effect, each getter must read back an empty string.
    for (auto getter : {instance.v().get_server, instance.v().get_port, instance.v().get_nickname,
                        instance.v().get_defaultchannel})
        EXPECT_EQ(instance.get(getter), "");
    EXPECT_TRUE(instance.pump([&] { return sink.paint > 0; }));
}

TEST_F(NativeHostOnline, ClicksKeysAndPaintsReachTheSinkUntilItIsDetached)
{
    QWidget* form = instance.form();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(instance.pump([&] { return sink.paint > 0; }));
    // surfacePoint lands beside the tabs, so the click and the double click go to the form itself
    // and reach the sink as one of each.
    QTest::mouseClick(form, Qt::LeftButton, {}, surfacePoint(*form));
    QTest::mouseDClick(form, Qt::LeftButton, {}, surfacePoint(*form));
    EXPECT_EQ(sink.click, 1);
    EXPECT_EQ(sink.dblClick, 1);

    // The property is written as 1, not as ORV_TRUE, and reads back as ORV_TRUE.
    ASSERT_EQ(instance.v().put_KeyPreview(instance.chat, 1), ORV_S_OK) << "any non-zero value is true";
    OrvBool preview = 0;
    instance.v().get_KeyPreview(instance.chat, &preview);
    EXPECT_EQ(preview, ORV_TRUE);
    // The sink still records 'x', but the zero it writes back keeps 'x' out of the input line,
    // which holds "ab".
    sink.onKey = [](std::int16_t& key) {
        if (key == 'x')
            key = 0;
    };
    QLineEdit* input = inputLine(*form);
    QTest::keyClicks(input, "axb");
    EXPECT_EQ(sink.keys, "axb");
    EXPECT_EQ(input->text(), "ab");

    // Once the sink is detached, clicks, keys and paints no longer reach it, while the input line
    // still takes the key: "abc".
    ASSERT_EQ(instance.control->lpVtbl->Advise(instance.control, nullptr), ORV_S_OK);
    const int paints = sink.paint;
    QTest::mouseClick(form, Qt::LeftButton, {}, surfacePoint(*form));
    QTest::keyClicks(input, "c");
    form->repaint();
    // The condition never holds, so events simply run for 200 ms, giving any late event time to
    // reach the sink.
    instance.pump([] { return false; }, 200);
    EXPECT_EQ(sink.click, 1);
    EXPECT_EQ(sink.keys, "axb");
    EXPECT_EQ(sink.paint, paints);
    EXPECT_EQ(input->text(), "abc");
}

TEST_F(NativeHostOnline, ASinkWithoutTheEventInterfaceIsRefusedAndHearsNothing)
{
    Stranger stranger;
    // The refused object's error text names the interface it lacks, and the sink that was attached
    // before stops hearing events as well.
    EXPECT_EQ(instance.control->lpVtbl->Advise(instance.control, &stranger), ORV_CONNECT_E_CANNOTCONNECT);
    EXPECT_NE(instance.error().find("IORVChatEvents"), std::string::npos);
    const int paints = sink.paint;
    instance.form()->repaint();
    EXPECT_EQ(sink.paint, paints) << "the earlier sink was disconnected too";
}

// The host drops its sink and its last reference from inside OnClick: the
// click finishes, the widgets go once the event has returned, and the
// library may then be unloaded.
TEST_F(NativeHostOnline, ReleasingTheControlInsideItsOwnEventIsSafe)
{
    QWidget* form = instance.form();
    ASSERT_TRUE(instance.pump([&] { return sink.paint > 0; }));
    // The QPointer turns null when the frame is deleted, which the test waits for after the click.
    QPointer<QWidget> frame = form->parentWidget();
    // From inside the click, the host detaches the sink and releases both of its references to the
    // control.
    sink.onClick = [&] {
        instance.control->lpVtbl->Advise(instance.control, nullptr);
        instance.release();
    };
    QTest::mouseClick(form, Qt::LeftButton, {}, surfacePoint(*form));
    EXPECT_EQ(sink.click, 1);
    // The library may already be unloaded when the click returns, while the frame itself goes only
    // later, once the event loop runs.
    EXPECT_EQ(library().canUnloadNow(), ORV_S_OK);
    EXPECT_TRUE(waitUntil([&] { return frame.isNull(); }));
    // refs back at 1 means each AddRef the library made on the sink was matched by a Release.
    EXPECT_EQ(sink.refs, 1) << "every reference to the sink was given back";
}

TEST_F(NativeHostOnline, CallsFromAnotherThreadFailWithoutTouchingTheControl)
{
    OrvHResult hr = ORV_S_OK;
    std::string error;
    // The call and the read of the error text are both made on the other thread, and its results
    // are checked after join.
    std::thread other([&] {
        hr = instance.v().put_Caption(instance.chat, "from elsewhere");
        error = instance.error();
    });
    other.join();
    EXPECT_EQ(hr, ORV_E_WRONG_THREAD);
    EXPECT_NE(error.find("thread"), std::string::npos) << error;
    EXPECT_EQ(instance.get(instance.v().get_Caption), "ORVChat");
    // The error text is kept per thread: the failure on the other thread leaves the owner thread's
    // text empty.
    EXPECT_EQ(instance.error(), "") << "the owner thread's own error text is untouched";
}

struct BadCall {
    const char* name;
    std::function<OrvHResult(Instance&)> call;
    OrvHResult expected;
};

TEST_F(NativeHostOnline, BadInputGetsAResultCodeWithATextAndTheControlStaysUsable)
{
    // The argument array is shared by the calls, captured by reference, and each call sets the
    // type it needs before use; the rest stays zero.
    OrvVariant args[2]{};
    // Each call must fail with its own result code and leave a non-empty error text.
    const BadCall calls[] = {
        {"null out-parameter", [](Instance& i) { return i.v().get_Visible(i.chat, nullptr); }, ORV_E_POINTER},
        {"null string out-parameter", [](Instance& i) { return i.v().get_server(i.chat, nullptr); }, ORV_E_POINTER},
        {"bad UTF-8", [](Instance& i) { return i.v().put_Caption(i.chat, "caf\xC3"); }, ORV_E_INVALIDARG},
        {"overlong UTF-8", [](Instance& i) { return i.v().put_server(i.chat, "\xC0\xAF"); }, ORV_E_INVALIDARG},
        {"border style out of range", [](Instance& i) { return i.v().put_AxBorderStyle(i.chat, 4); }, ORV_E_INVALIDARG},
        {"print scale out of range", [](Instance& i) { return i.v().put_PrintScale(i.chat, 3); }, ORV_E_INVALIDARG},
        {"no colour", [](Instance& i) { return i.v().put_Color(i.chat, 0x05000000); }, ORV_E_INVALIDARG},
        {"line break in the nickname", [](Instance& i) { return i.v().put_nickname(i.chat, "a\r\nQUIT :x"); },
         ORV_E_INVALIDARG},
        {"null font", [](Instance& i) { return i.v().put_Font(i.chat, nullptr); }, ORV_E_POINTER},
        {"unknown interface",
         [](Instance& i) {
             void* o = nullptr;
             const OrvGuid other = {9, 9, 9, {9}};
             return i.v().QueryInterface(i.chat, &other, &o);
         },
         ORV_E_NOINTERFACE},
        {"unknown name",
         [](Instance& i) {
             int32_t id = 0;
             return i.v().GetIDsOfNames(i.chat, "colour", &id);
         },
         ORV_DISP_E_UNKNOWNNAME},
        {"unknown DISPID",
         [](Instance& i) { return i.v().Invoke(i.chat, 999, ORV_DISPATCH_PROPERTYGET, nullptr, 0, nullptr); },
         ORV_DISP_E_MEMBERNOTFOUND},
        {"put of a read-only property",
         [&](Instance& i) {
             args[0].vt = ORV_VT_BOOL;
             return i.v().Invoke(i.chat, DISPID_ORVCHAT_ACTIVE, ORV_DISPATCH_PROPERTYPUT, args, 1, nullptr);
         },
         ORV_DISP_E_MEMBERNOTFOUND},
        {"put without a value",
         [](Instance& i) {
             return i.v().Invoke(i.chat, DISPID_ORVCHAT_CAPTION, ORV_DISPATCH_PROPERTYPUT, nullptr, 0, nullptr);
         },
         ORV_DISP_E_BADPARAMCOUNT},
        {"null argument array",
         [](Instance& i) {
             // With a count of 1 and no array the result is a pointer error, whereas a count of 0
             // is a bad parameter count.
             return i.v().Invoke(i.chat, DISPID_ORVCHAT_CAPTION, ORV_DISPATCH_PROPERTYPUT, nullptr, 1, nullptr);
         },
         ORV_E_POINTER},
        {"string for a boolean",
         [&](Instance& i) {
             args[0].vt = ORV_VT_BSTR;
             args[0].value.bstrVal = const_cast<char*>("yes");
             return i.v().Invoke(i.chat, DISPID_ORVCHAT_VISIBLE, ORV_DISPATCH_PROPERTYPUT, args, 1, nullptr);
         },
         ORV_DISP_E_TYPEMISMATCH},
        {"number for the font",
         [&](Instance& i) {
             args[0].vt = ORV_VT_I4;
             return i.v().Invoke(i.chat, DISPID_ORVCHAT_FONT, ORV_DISPATCH_PROPERTYPUTREF, args, 1, nullptr);
         },
         ORV_DISP_E_TYPEMISMATCH},
        {"two arguments to a method",
         [&](Instance& i) { return i.v().Invoke(i.chat, DISPID_ORVCHAT_FOCUS, ORV_DISPATCH_METHOD, args, 2, nullptr); },
         ORV_DISP_E_BADPARAMCOUNT},
    };
    for (const BadCall& c : calls) {
        EXPECT_EQ(c.call(instance), c.expected) << c.name;
        EXPECT_NE(instance.error(), "") << c.name;
    }
    // After all these failures a good write still works, and it leaves the error text empty.
    EXPECT_EQ(instance.v().put_Caption(instance.chat, "still usable"), ORV_S_OK);
    EXPECT_EQ(instance.get(instance.v().get_Caption), "still usable");
    EXPECT_EQ(instance.error(), "");
}

// Late binding goes through the same members: what Invoke writes the table
// reads, and the other way round.
TEST_F(NativeHostOnline, CallsByDispidMatchTheTable)
{
    int32_t id = 0;
    // The name is looked up as "NickName" and must give the same DISPID the table uses.
    ASSERT_EQ(instance.v().GetIDsOfNames(instance.chat, "NickName", &id), ORV_S_OK);
    EXPECT_EQ(id, DISPID_ORVCHAT_NICKNAME);

    OrvVariant value{};
    value.vt = ORV_VT_BSTR;
    value.value.bstrVal = const_cast<char*>("Late bound");
    ASSERT_EQ(instance.v().Invoke(instance.chat, DISPID_ORVCHAT_CAPTION, ORV_DISPATCH_PROPERTYPUT, &value, 1, nullptr),
              ORV_S_OK);
    EXPECT_EQ(instance.get(instance.v().get_Caption), "Late bound");

    // A script passes the desktop's button face as a signed number.
    value.vt = ORV_VT_I4;
    // 0x80000012 does not fit a signed 32-bit value, so it goes in as a negative number; the
    // control keeps the same bits and get_Color reads back 0x80000012u.
    value.value.lVal = std::int32_t(0x80000012u);
    ASSERT_EQ(instance.v().Invoke(instance.chat, DISPID_ORVCHAT_COLOR, ORV_DISPATCH_PROPERTYPUT, &value, 1, nullptr),
              ORV_S_OK);
    OrvOleColor color = 0;
    instance.v().get_Color(instance.chat, &color);
    EXPECT_EQ(color, 0x80000012u);

    // The border style is set first, so the property get below has a known value to compare.
    ASSERT_EQ(instance.v().put_AxBorderStyle(instance.chat, afbRaised), ORV_S_OK);
    OrvVariant result;
    // Each DISPID is paired with the variant type its property get must return.
    const std::pair<int32_t, uint16_t> reads[] = {
        {DISPID_ORVCHAT_VISIBLE, ORV_VT_BOOL},       {DISPID_ORVCHAT_AXBORDERSTYLE, ORV_VT_I4},
        {DISPID_ORVCHAT_CAPTION, ORV_VT_BSTR},       {DISPID_ORVCHAT_COLOR, ORV_VT_UI4},
        {DISPID_ORVCHAT_FONT, ORV_VT_DISPATCH},      {DISPID_ORVCHAT_PIXELSPERINCH, ORV_VT_I4},
        {DISPID_ORVCHAT_ACTIVE, ORV_VT_BOOL},        {DISPID_ORVCHAT_VISIBLEDOCKCLIENTCOUNT, ORV_VT_I4},
        {DISPID_ORVCHAT_SERVER, ORV_VT_BSTR},        {DISPID_ORVCHAT_ENABLED, ORV_VT_BOOL},
    };
    for (const auto& [dispid, vt] : reads) {
        ASSERT_EQ(instance.v().Invoke(instance.chat, dispid, ORV_DISPATCH_PROPERTYGET, nullptr, 0, &result), ORV_S_OK)
            << dispid;
        EXPECT_EQ(result.vt, vt) << dispid;
        if (dispid == DISPID_ORVCHAT_AXBORDERSTYLE) {
            EXPECT_EQ(result.value.lVal, afbRaised);
        } else if (dispid == DISPID_ORVCHAT_VISIBLE) {
            EXPECT_EQ(result.value.boolVal, ORV_TRUE);
        } else if (dispid == DISPID_ORVCHAT_SERVER) {
            EXPECT_STREQ(result.value.bstrVal, "");
        }
        // Clears what Invoke put into result, such as a string or a font reference, before result
        // is used for the next read.
        OrvVariantClear(&result);
    }

    // The font object is bound to the form: a size written through it is
    // the form's size.
    ASSERT_EQ(instance.v().Invoke(instance.chat, DISPID_ORVCHAT_FONT, ORV_DISPATCH_PROPERTYGET, nullptr, 0, &result),
              ORV_S_OK);
    // The font comes from the property get's result, which still holds the reference; it is used
    // here and cleared at the end of the test.
    auto* font = reinterpret_cast<IOrvFont*>(result.value.punkVal);
    value.vt = ORV_VT_R8;
    value.value.dblVal = 15.0;
    ASSERT_EQ(font->lpVtbl->Invoke(font, ORV_DISPID_FONT_SIZE, ORV_DISPATCH_PROPERTYPUT, &value, 1, nullptr), ORV_S_OK);
    EXPECT_EQ(instance.form()->font().pointSizeF(), 15.0);
    // A negative size is refused.
    EXPECT_EQ(font->lpVtbl->put_Size(font, -3), ORV_E_INVALIDARG);
    OrvVariantClear(&result);
}

} // namespace
} // namespace orv::test

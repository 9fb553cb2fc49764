/*
 * Exercises the registry store on SQLite files: typed values, key paths, listing order, deleting
 * and moving subtrees, refusal of unusable files, file modes and concurrent writers. A TRegistry
 * has one open key, against which value calls and relative paths are resolved, so the order of the
 * OpenKey calls matters in each test. Several instances may use the same file, which the tests
 * need to check persistence and to delete a key another instance has open. For the concurrency
 * test the program starts itself twice, steered by environment variables.
 */
#include "platform/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A child run of this program (see RegistryChild.Writer) writes its values into this store.
constexpr const char* ChildStoreVar = "BRX_REGISTRY_CHILD_STORE";
// Either "1" or "2"; it becomes part of the child's value names and of its wait file's name.
constexpr const char* ChildIdVar = "BRX_REGISTRY_CHILD_ID";
// Spread over three keys by i % 3, this gives 100 numbered values per child in each key.
constexpr int ChildWrites = 300;

// A failed open marks the test as failed but does not end it; the result is then empty.
QByteArray ReadAll(const QString& File)
{
    QFile F(File);
    EXPECT_TRUE(F.open(QIODevice::ReadOnly));
    return F.readAll();
}

// The mask drops the file type bits, so files and folders compare directly with modes such as
// 0600.
mode_t ModeOf(const QString& Path)
{
    struct stat St;
    EXPECT_EQ(::stat(QFile::encodeName(Path).constData(), &St), 0) << Path.toStdString();
    return St.st_mode & 0777;
}

class RegistryTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    // The folder "store" does not exist yet, so opening the registry has to create it as well as
    // the file. Dir must be declared first because this initialiser uses it.
    QString File = Dir.filePath("store/settings.db");
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAndWrongTypeReadsRaise)
{
    TRegistry Reg(File);
    ASSERT_TRUE(Reg.OpenKey("\\Software\\Test", true));
    Reg.WriteString("Name", QString::fromUtf8("Grüße \"quoted\" \\ back"));
    Reg.WriteInteger("Count", -5);
    // This value has the top bit set and is negative as an int; the cast back to uint32_t below
    // shows that all 32 bits survive.
    Reg.WriteInteger("Colour", int(0xFF000018u));
    Reg.WriteBool("Flag", true);

    EXPECT_EQ(Reg.GetDataType("Name"), rdString);
    EXPECT_EQ(Reg.GetDataType("Count"), rdInteger);
    // There is no type of its own for booleans: true is stored as the integer 1.
    EXPECT_EQ(Reg.GetDataType("Flag"), rdInteger);
    EXPECT_EQ(Reg.GetDataType("Missing"), rdUnknown);
    EXPECT_EQ(Reg.ReadString("Name"), QString::fromUtf8("Grüße \"quoted\" \\ back"));
    EXPECT_EQ(Reg.ReadInteger("Count"), -5);
    EXPECT_EQ(uint32_t(Reg.ReadInteger("Colour")), 0xFF000018u);
    EXPECT_TRUE(Reg.ReadBool("Flag"));
    EXPECT_EQ(Reg.ReadInteger("Flag"), 1);
    // A missing string reads as empty, whereas a missing integer raises, as checked further down.
    EXPECT_EQ(Reg.ReadString("Missing"), QString());

    try {
        Reg.ReadInteger("Name");
        FAIL() << "integer read of a string";
    } catch (const ERegistryException& E) {
        EXPECT_EQ(E.Message(), "Invalid data type for 'Name'");
    }
    EXPECT_THROW(Reg.ReadString("Count"), ERegistryException);
    EXPECT_THROW(Reg.ReadBool("Name"), ERegistryException);
    EXPECT_THROW(Reg.ReadInteger("Missing"), ERegistryException);

    // A new type replaces the old one.
    Reg.WriteInteger("Name", 7);
    EXPECT_EQ(Reg.GetDataType("Name"), rdInteger);
    EXPECT_EQ(Reg.ReadInteger("Name"), 7);

    // Everything survives a new instance.
    TRegistry Again(File);
    // With false the key is not created, so this succeeds only if the first instance stored it.
    ASSERT_TRUE(Again.OpenKey("\\Software\\Test", false));
    EXPECT_EQ(Again.ReadInteger("Count"), -5);
    EXPECT_EQ(Again.ReadInteger("Name"), 7);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    TRegistry Reg(File);
    ASSERT_TRUE(Reg.OpenKey("\\Software\\MyApp", true));
    ASSERT_TRUE(Reg.OpenKey("\\SOFTWARE\\myapp\\Sub", true));
    // The current path repeats the spelling passed to OpenKey, without the leading backslash. The
    // stored keys keep the spelling they were created with, as the key names below show.
    EXPECT_EQ(Reg.CurrentPath(), "SOFTWARE\\myapp\\Sub");
    Reg.WriteString("Value", "one");
    // This hits the value written just before: its content changes, its name stays "Value".
    Reg.WriteString("VALUE", "two");
    EXPECT_EQ(Reg.GetValueNames(), QStringList {"Value"});
    EXPECT_EQ(Reg.ReadString("value"), "two");
    EXPECT_TRUE(Reg.ValueExists("vAlUe"));

    // With no key open, listing and relative paths start at the root.
    Reg.CloseKey();
    EXPECT_EQ(Reg.CurrentPath(), "");
    EXPECT_EQ(Reg.GetKeyNames(), QStringList {"Software"});
    ASSERT_TRUE(Reg.OpenKey("software", false));
    EXPECT_EQ(Reg.GetKeyNames(), QStringList {"MyApp"});
    EXPECT_TRUE(Reg.KeyExists("\\software\\MYAPP\\sub"));
    EXPECT_TRUE(Reg.KeyExists("myapp\\SUB")); // relative to the open key

    // Failing to open leaves the open key as it was; relative opens extend it.
    EXPECT_FALSE(Reg.OpenKey("\\Software\\Nothing", false));
    EXPECT_EQ(Reg.CurrentPath(), "software");
    EXPECT_FALSE(Reg.KeyExists("\\Software\\Nothing"));
    ASSERT_TRUE(Reg.OpenKey("MyApp", false));
    EXPECT_EQ(Reg.CurrentPath(), "software\\MyApp");
    EXPECT_TRUE(Reg.HasSubKeys());
}

TEST_F(RegistryTest, EnumerationOrder)
{
    TRegistry Reg(File);
    ASSERT_TRUE(Reg.OpenKey("\\K", true));
    // The underscore has code 0x5F, between "Z" (0x5A) and "a" (0x61). Comparing in upper case
    // puts "ab" before "a_b"; comparing in lower case would turn them round.
    for (const char* Name : {"c", "B", "a", "ab", "a_b", "Z"})
        ASSERT_TRUE(Reg.CreateKey(Name));
    // Alphabetical by upper case, like the registry: "_" sorts after the letters.
    EXPECT_EQ(Reg.GetKeyNames(), (QStringList {"a", "ab", "a_b", "B", "c", "Z"}));

    // Unlike keys, values are listed in the order they were first written.
    for (const char* Name : {"z", "a", "m"})
        Reg.WriteString(Name, Name);
    EXPECT_EQ(Reg.GetValueNames(), (QStringList {"z", "a", "m"}));
    Reg.WriteInteger("a", 1); // overwriting keeps the place
    EXPECT_EQ(Reg.GetValueNames(), (QStringList {"z", "a", "m"}));
    // The other letter case finds "z" and removes it, so the second delete has nothing left to
    // remove.
    EXPECT_TRUE(Reg.DeleteValue("Z"));
    EXPECT_FALSE(Reg.DeleteValue("z"));
    Reg.WriteString("z", "again"); // written anew: last
    EXPECT_EQ(Reg.GetValueNames(), (QStringList {"a", "m", "z"}));
}

TEST_F(RegistryTest, DeleteKeyRemovesTheSubtreeOnly)
{
    TRegistry Reg(File);
    ASSERT_TRUE(Reg.OpenKey("\\Root\\Victim\\Child\\Grandchild", true));
    Reg.WriteString("deep", "x");
    ASSERT_TRUE(Reg.OpenKey("\\Root\\Victim", true));
    Reg.WriteString("v", "x");
    // This name begins with the name of the deleted key, so matching the subtree by a bare prefix
    // would delete it too.
    ASSERT_TRUE(Reg.OpenKey("\\Root\\VictimNot", true));
    Reg.WriteString("keep", "x");
    ASSERT_TRUE(Reg.OpenKey("\\Root", false));

    EXPECT_TRUE(Reg.DeleteKey("victim"));
    EXPECT_FALSE(Reg.KeyExists("\\Root\\Victim"));
    EXPECT_FALSE(Reg.KeyExists("\\Root\\Victim\\Child\\Grandchild"));
    EXPECT_EQ(Reg.GetKeyNames(), QStringList {"VictimNot"});
    EXPECT_FALSE(Reg.DeleteKey("Victim"));
    // The root itself cannot be deleted; this raises instead of returning false.
    EXPECT_THROW(Reg.DeleteKey("\\"), ERegistryException);

    // A re-created key starts empty: no values survived below it.
    ASSERT_TRUE(Reg.OpenKey("\\Root\\Victim\\Child\\Grandchild", true));
    // Grandchild held the value "deep" before the delete, so anything left behind would show up
    // here.
    EXPECT_TRUE(Reg.GetValueNames().isEmpty());
    ASSERT_TRUE(Reg.OpenKey("\\Root\\VictimNot", false));
    EXPECT_EQ(Reg.ReadString("keep"), "x");

    // Writing into a key that vanished fails instead of writing nowhere.
    TRegistry Other(File);
    // Reg still has this key open and learns of the deletion only when it next uses the store.
    EXPECT_TRUE(Other.DeleteKey("\\Root\\VictimNot"));
    EXPECT_THROW(Reg.WriteString("keep", "y"), ERegistryException);
    EXPECT_FALSE(Reg.ValueExists("keep"));
}

TEST_F(RegistryTest, MoveKeyCarriesTheSubtree)
{
    TRegistry Reg(File);
    ASSERT_TRUE(Reg.OpenKey("\\S\\Servers\\old", true));
    Reg.WriteString("Host", "h");
    ASSERT_TRUE(Reg.OpenKey("\\S\\Servers\\old\\QueryHistory", true));
    Reg.WriteString("1", "SELECT 1");
    ASSERT_TRUE(Reg.OpenKey("\\S\\Servers\\other", true));
    ASSERT_TRUE(Reg.OpenKey("\\S", false));

    // Both paths are relative to the open key \S. The target's parent "Folder" does not exist yet
    // and is created by the move.
    Reg.MoveKey("Servers\\old", "Servers\\Folder\\new");
    EXPECT_FALSE(Reg.KeyExists("Servers\\old"));
    ASSERT_TRUE(Reg.OpenKey("\\S\\Servers\\Folder\\new\\QueryHistory", false));
    EXPECT_EQ(Reg.ReadString("1"), "SELECT 1");
    ASSERT_TRUE(Reg.OpenKey("\\S\\Servers\\Folder\\new", false));
    EXPECT_EQ(Reg.ReadString("Host"), "h");

    // Refused moves change nothing.
    EXPECT_THROW(Reg.MoveKey("\\S\\Servers\\missing", "\\S\\Servers\\x"), ERegistryException);
    EXPECT_THROW(Reg.MoveKey("\\S\\Servers\\Folder\\new", "\\S\\servers\\OTHER"), ERegistryException);
    EXPECT_THROW(Reg.MoveKey("\\S\\Servers\\Folder", "\\S\\Servers\\Folder\\new\\inner"), ERegistryException);
    EXPECT_TRUE(Reg.KeyExists("\\S\\Servers\\Folder\\new\\QueryHistory"));
    EXPECT_TRUE(Reg.KeyExists("\\S\\Servers\\other"));
    EXPECT_FALSE(Reg.KeyExists("\\S\\Servers\\x"));

    // A rename that only changes the letter case is a move onto itself.
    Reg.MoveKey("\\S\\Servers\\Folder\\new", "\\S\\Servers\\Folder\\NEW");
    ASSERT_TRUE(Reg.OpenKey("\\S\\Servers\\Folder", false));
    EXPECT_EQ(Reg.GetKeyNames(), QStringList {"NEW"});
}

TEST_F(RegistryTest, ForeignOrDamagedFileIsReportedAndKept)
{
    QDir().mkpath(QFileInfo(File).absolutePath());
    struct TCase {
        const char* What;
        // An ASSERT inside one of these lambdas leaves only the lambda; the loop below still goes
        // on with the checks.
        std::function<void()> Make;
    };
    const TCase Cases[] = {
        {"text file",
            [&] {
                QFile F(File);
                ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // 33 bytes repeated 200 times make 6600, well beyond the 100-byte header of an
                // SQLite file.
                F.write(QByteArray("[Settings]\nnot a database at all\n").repeated(200));
            }},
        {"another program's database",
            [&] {
                // The text file of the previous case has to go first, or SQLite would refuse to
                // create a table in it.
                QFile::remove(File);
                sqlite3* Db = nullptr;
                ASSERT_EQ(sqlite3_open(QFile::encodeName(File).constData(), &Db), SQLITE_OK);
                ASSERT_EQ(sqlite3_exec(Db, "CREATE TABLE t(a); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
                    SQLITE_OK);
                sqlite3_close(Db);
            }},
        {"damaged store",
            [&] {
                QFile::remove(File);
                {
                    // The inner block closes the store before its bytes are overwritten.
                    TRegistry Reg(File);
                    ASSERT_TRUE(Reg.OpenKey("\\Data", true));
                    // 400 values of 200 characters are 80000 characters, which takes the file well
                    // past the 12288 bytes required below.
                    for (int i = 0; i < 400; ++i)
                        Reg.WriteString(QString::number(i), QString(200, QChar('x')));
                }
                QFile F(File);
                ASSERT_TRUE(F.open(QIODevice::ReadWrite));
                ASSERT_GT(F.size(), 3 * 4096);
                // Only the third block of 4096 bytes is overwritten. The header stays intact, so
                // the file still looks like a database and the damage has to be found further in.
                F.seek(2 * 4096);
                F.write(QByteArray(4096, '\x5a'));
            }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.What);
        Case.Make();
        ::chmod(QFile::encodeName(File).constData(), 0644);
        // Taken after the mode is set, so that a refused open can be shown to change neither
        // content nor mode.
        const QByteArray Before = ReadAll(File);
        try {
            TRegistry Reg(File);
            ADD_FAILURE() << "opened";
        } catch (const ERegistryException& E) {
            EXPECT_TRUE(E.Message().contains(File)) << E.what();
        }
        EXPECT_EQ(ReadAll(File), Before);
        // The tightening of modes checked in DefaultStoreIsPrivate must not touch a file that was
        // refused.
        EXPECT_EQ(ModeOf(File), 0644u);
    }
}

TEST_F(RegistryTest, DefaultStoreIsPrivate)
{
    // The test harness points XDG_CONFIG_HOME at a fresh folder of its own.
    const QString Expected = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/brindlex/settings.db";
    ASSERT_EQ(TRegistry::DefaultStoreFile(), Expected);
    QFile::remove(Expected);
    {
        // The block ends this instance, so the later one has to read its value back from the file.
        TRegistry Reg;
        EXPECT_EQ(Reg.StoreFile(), Expected);
        ASSERT_TRUE(Reg.OpenKey("\\Software", true));
        Reg.WriteString("x", "y");
    }
    EXPECT_EQ(ModeOf(Expected), 0600u);
    EXPECT_EQ(ModeOf(QFileInfo(Expected).absolutePath()), 0700u);

    // Looser modes of an existing store are tightened.
    ::chmod(QFile::encodeName(Expected).constData(), 0644);
    ::chmod(QFile::encodeName(QFileInfo(Expected).absolutePath()).constData(), 0755);
    TRegistry Reg;
    // Checked before a key is opened: constructing the object is enough to tighten the modes.
    EXPECT_EQ(ModeOf(Expected), 0600u);
    EXPECT_EQ(ModeOf(QFileInfo(Expected).absolutePath()), 0700u);
    ASSERT_TRUE(Reg.OpenKey("\\Software", false));
    EXPECT_EQ(Reg.ReadString("x"), "y");
}

// Not a test of its own: the body of the child processes that ConcurrentProcessesLoseNoWrites
// starts from this program.
TEST(RegistryChild, Writer)
{
    const QString File = QString::fromLocal8Bit(qgetenv(ChildStoreVar));
    if (File.isEmpty())
        GTEST_SKIP() << "runs only as child process";
    const QString Id = QString::fromLocal8Bit(qgetenv(ChildIdVar));
    TRegistry Reg(File);
    // Both children start writing at about the same moment.
    QFile::remove(File + ".wait" + Id);
    // Each child removes its own wait file and polls for the other's, at most 1000 times 10 ms. If
    // the other child never gets there, this one goes on alone after about ten seconds.
    for (int i = 0; i < 1000 && QFileInfo::exists(File + ".wait" + (Id == "1" ? "2" : "1")); ++i)
        QThread::msleep(10);
    for (int i = 0; i < ChildWrites; ++i) {
        // Create is true on each round, so both children may try to create the same key at the
        // same time.
        ASSERT_TRUE(Reg.OpenKey("\\Shared\\Key" + QString::number(i % 3), true));
        // The id keeps the names apart: for i = 7 the children write P1_7 and P2_7, both into
        // Key1.
        Reg.WriteInteger("P" + Id + "_" + QString::number(i), i);
        // The one name both children write, so they also overwrite each other's value.
        if (i % 10 == 0)
            Reg.WriteString("Common", Id);
    }
}

TEST_F(RegistryTest, ConcurrentProcessesLoseNoWrites)
{
    { TRegistry Setup(File); }
    std::vector<std::unique_ptr<QProcess>> Children;
    // Both wait files must exist before the first child starts; otherwise it would find the
    // other's missing and begin without waiting.
    for (const char* Id : {"1", "2"}) {
        QFile Wait(File + ".wait" + Id);
        ASSERT_TRUE(Wait.open(QIODevice::WriteOnly));
    }
    for (const char* Id : {"1", "2"}) {
        auto Child = std::make_unique<QProcess>();
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(ChildStoreVar, File);
        Env.insert(ChildIdVar, Id);
        Child->setProcessEnvironment(Env);
        Child->setProcessChannelMode(QProcess::MergedChannels);
        // The filter keeps a child from running this test again and starting children of its own.
        Child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RegistryChild.Writer"});
        ASSERT_TRUE(Child->waitForStarted());
        Children.push_back(std::move(Child));
    }
    for (auto& Child : Children) {
        ASSERT_TRUE(Child->waitForFinished(120000));
        EXPECT_EQ(Child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Child->exitCode(), 0) << Child->readAll().toStdString();
    }
    TRegistry Reg(File);
    // Key k holds the numbers k, k + 3, k + 6 and so on, matching the i % 3 of the writer. For k =
    // 1 these are 1, 4, up to 298, which is 100 numbers; two children and three keys give 600.
    int Found = 0;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(Reg.OpenKey("\\Shared\\Key" + QString::number(k), false));
        for (const char* Id : {"1", "2"})
            for (int i = k; i < ChildWrites; i += 3) {
                const QString Name = QString("P") + Id + "_" + QString::number(i);
                ASSERT_TRUE(Reg.ValueExists(Name)) << Name.toStdString();
                EXPECT_EQ(Reg.ReadInteger(Name), i);
                ++Found;
            }
    }
    EXPECT_EQ(Found, 2 * ChildWrites);
    ASSERT_TRUE(Reg.OpenKey("\\Shared", false));
    // Each key is listed once, although both children asked for its creation.
    EXPECT_EQ(Reg.GetKeyNames(), (QStringList {"Key0", "Key1", "Key2"}));
}

} // namespace

// The database tool's copy between SQLite files and a PostgreSQL server, and its dump and check
// of a server database: a database taken through the server and back dumps the same and keeps
// its records, IDs and versions, the server copy takes new rows, and whatever the tool refuses
// it leaves exactly as it was.

#include "pg_server.h"
#include "store/database.h"
#include "store/db_location.h"
#include "store/migrations.h"
#include "store/results.h"
#include "store_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <utility>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {
const QString kTool = QStringLiteral(KX_DBTOOL);

struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

// The tool as a user of a server runs it: the password in PGPASSWORD, never in its arguments.
ToolRun RunTool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), QLatin1String(PgServer::kPassword));
    p.setProcessEnvironment(env);
    p.start(kTool, args);
    EXPECT_TRUE(p.waitForStarted());
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString Url(const DatabaseLocation& l) {
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(l.user, l.host, QString::number(l.port), l.name);
}

// A new empty database on the test server; the test process reaches it with PGPASSWORD too.
std::optional<DatabaseLocation> ServerDatabase(PgServer& server) {
    qputenv("PGPASSWORD", PgServer::kPassword);
    DatabaseLocation l;
    l.engine = DbEngine::Postgres;
    l.host = server.host();
    l.port = server.port();
    l.user = QString::fromLatin1(PgServer::kUser);
    l.name = server.CreateDatabase();
    if (l.name.isEmpty()) return std::nullopt;
    return l;
}

#define SHARED_SERVER_OR_SKIP(server)                                                              \
    PgServer* server = PgServer::Shared();                                                         \
    if (!server) GTEST_SKIP() << PgServer::SkipReason().toStdString()

QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// A check of two points, with figures that no decimal rendering of few digits keeps and one
// quantity without figures (stored as NULL), and a download with nothing but its times.
QList<UnitRecord> SomeRecords() {
    UnitRecord check;
    check.serial = QStringLiteral("KX-2026-0001①");
    check.model = QStringLiteral("KX2953B35-01");
    check.operatorName = QStringLiteral("张三");
    check.station = QStringLiteral("bench-7");
    check.softwareVersion = QStringLiteral("1.4.2");
    check.port = QStringLiteral("/dev/ttyUSB0");
    check.lineSettings = QStringLiteral("9600,N,8,1");
    check.protocol = QStringLiteral("DLT645-2007");
    check.address = 17;
    check.plan = QStringLiteral("满载");
    check.started = At(2026, 3, 4, 9, 8, 7, 654);
    check.ended = At(2026, 3, 4, 9, 10, 11, 12);
    check.verdict = Verdict::Fail;
    check.failures = 1;
    check.points = {{1, 10, 1, 30, 50, Verdict::Pass, 0}, {2, 120, 120, 330, 65, Verdict::Fail, 1}};
    check.quantities = {
        {1, QStringLiteral("A相电压"), QStringLiteral("UA"), QStringLiteral("22.00 V"),
         QStringLiteral("V"), 22, 22.000000000000004, 1.0 / 3, 0.2, true},
        {2, QStringLiteral("功率因数"), QStringLiteral("PF"), QStringLiteral("---"),
         QStringLiteral("°"), std::nan(""), std::nan(""), std::nan(""), 0.5, false},
    };
    check.details = QStringLiteral("backup.11002=0x1234\n写入=完成,\"引号\"");
    UnitRecord download;
    download.kind = RecordKind::Download;
    download.started = At(2026, 1, 1, 0, 0, 0, 1);
    download.ended = At(2026, 1, 1, 0, 0, 2, 999);
    return {check, download};
}

// A seeded Config.db in dir with what the seed lacks: a scheme ID freed by a deletion, a name
// with a comma and quotes, a plan, and records beside it.
void MakeSource(const QString& dir) {
    WriteSeedFixture(dir);
    ProductDatabase db(QDir(dir).filePath(kDatabaseFile));
    ASSERT_EQ(db.Open(dir), QString());
    Scheme gone;
    gone.fs = QStringLiteral("临时方式");
    ASSERT_EQ(db.CreateSchemeWithParameters(gone, {QStringLiteral("频率")}), SchemeWrite::Done);
    Scheme kept;
    kept.fs = QStringLiteral("O'Brien, \"引号\"");
    kept.ubl = 100;
    ASSERT_EQ(db.CreateSchemeWithParameters(kept, {QStringLiteral("A相电压")}), SchemeWrite::Done);
    ASSERT_TRUE(db.DeleteSchemeWithParameters(gone.fs));
    ASSERT_TRUE(db.SavePlan(
        {"KX2953B35-01", QStringLiteral("满载"), {{10, 1, 30, 50}, {120, 120, 330, 65}}}));
    ResultsDatabase records(QDir(dir).filePath(kResultsFile));
    ASSERT_EQ(records.Open(), QString());
    for (UnitRecord r : SomeRecords())
        ASSERT_TRUE(records.Add(r)) << records.lastError().toStdString();
}

std::unique_ptr<ResultsDatabase> RecordsAt(const DatabaseLocation& l) {
    auto db = l.engine == DbEngine::Postgres ? std::make_unique<ResultsDatabase>(l, QString())
                                             : std::make_unique<ResultsDatabase>(l.resultsFile);
    EXPECT_EQ(db->Open(), QString()) << l.Describe().toStdString();
    return db;
}

// Every record, whole, oldest first; a figure without a value (NaN) as a number that compares.
QList<UnitRecord> AllRecords(const DatabaseLocation& l) {
    const auto db = RecordsAt(l);
    QList<UnitRecord> headers, whole;
    EXPECT_TRUE(db->Select({}, headers)) << db->lastError().toStdString();
    for (auto it = headers.crbegin(); it != headers.crend(); ++it) {
        std::optional<UnitRecord> r = db->Get(it->id);
        EXPECT_TRUE(r) << db->lastError().toStdString();
        if (!r) continue;
        for (RecordQuantity& q : r->quantities)
            for (double* figure : {&q.expected, &q.measured, &q.error, &q.limit})
                if (std::isnan(*figure)) *figure = -1e300;
        whole.append(*r);
    }
    return whole;
}

const std::pair<DbRole, const char*> kComponents[] = {{DbRole::Product, kProductComponent},
                                                      {DbRole::Records, kRecordsComponent}};

int RecordedVersion(const DatabaseLocation& l, DbRole role, const char* component) {
    const QString name = QStringLiteral("copy-test-version");
    int version = -1;
    {
        QSqlDatabase db = AddConnection(l, role, name);
        if (db.open()) version = SchemaVersionOf(db, QLatin1String(component));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

QString Dump(const QString& database) {
    const ToolRun run = RunTool({"dump", database});
    EXPECT_EQ(run.status, 0) << database.toStdString() << ": " << run.err.toStdString();
    return run.out;
}

// Every file below dir with its bytes, hidden ones (a temporary file left behind) included.
QMap<QString, QByteArray> Files(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(QDir(dir).relativeFilePath(path),
                     f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
    }
    return files;
}

// File → server → server → file → file: the four directions of a copy. Each copy takes the same
// rows, each dumps as the first, and records, IDs and migrations are all there.
TEST(DbToolCopy, MovesADatabaseWithItsRecordsBetweenEnginesUnchanged) {
    SHARED_SERVER_OR_SKIP(server);
    QTemporaryDir dir;
    const QString sourceDir = dir.filePath("a");
    MakeSource(sourceDir);
    if (HasFatalFailure()) return;
    const DatabaseLocation source = SqliteLocation(sourceDir);
    const std::optional<DatabaseLocation> first = ServerDatabase(*server),
                                          second = ServerDatabase(*server);
    ASSERT_TRUE(first && second) << server->error().toStdString();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("b")) && QDir().mkpath(dir.filePath("c")));
    const DatabaseLocation backFile = SqliteLocation(dir.filePath("b")),
                           otherFile = SqliteLocation(dir.filePath("c"));

    const QList<DatabaseLocation> chain{source, *first, *second, backFile, otherFile};
    const auto named = [](const DatabaseLocation& l) {
        return l.engine == DbEngine::Postgres ? Url(l) : l.productFile;
    };
    const QString dump = Dump(source.productFile);
    ASSERT_TRUE(dump.contains(QStringLiteral("\"O'Brien, \"\"引号\"\"\""))) << dump.toStdString();
    const QList<UnitRecord> records = AllRecords(source);
    ASSERT_EQ(records.size(), 2);
    QString rows;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        const QString from = named(chain[i - 1]), to = named(chain[i]);
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(from, to).toStdString());
        const ToolRun run = RunTool({"copy", from, to});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.err, QString());
        const QRegularExpressionMatch said =
            QRegularExpression(QStringLiteral("^copied (.*) to (.*) \\((\\d+) rows\\)\n$"))
                .match(run.out);
        ASSERT_TRUE(said.hasMatch()) << run.out.toStdString();
        EXPECT_EQ(said.captured(1), from);
        EXPECT_EQ(said.captured(2), to);
        if (rows.isEmpty()) rows = said.captured(3);
        EXPECT_EQ(said.captured(3), rows);
        EXPECT_EQ(Dump(to), dump);
        EXPECT_EQ(AllRecords(chain[i]), records);
        for (const auto& [role, component] : kComponents)
            EXPECT_EQ(RecordedVersion(chain[i], role, component),
                      LatestVersion(QLatin1String(component)))
                << component;
    }
    EXPECT_GT(rows.toInt(), 20);

    const ToolRun check = RunTool({"check", Url(*first)});
    EXPECT_EQ(check.status, 0) << check.out.toStdString() << check.err.toStdString();
    EXPECT_EQ(check.out, Url(*first) + QStringLiteral(": no problems found\n"));

    // The server's counters stand past the copied IDs: new rows take the next ones.
    ProductDatabase product(*first);
    ASSERT_EQ(product.Open(QString()), QString());
    bool matches = false;
    ASSERT_TRUE(product.MatchLogin("admin", "admin123", matches));
    EXPECT_TRUE(matches) << "the password hash did not come over as stored";
    QList<Scheme> schemes;
    ASSERT_TRUE(product.SelectSchemes(schemes));
    ASSERT_EQ(schemes.size(), 3);
    EXPECT_EQ(schemes.last().id, 4) << "the ID freed by the deletion was not kept free";
    Scheme added;
    added.fs = QStringLiteral("新方式");
    ASSERT_EQ(product.CreateSchemeWithParameters(added, {QStringLiteral("频率")}),
              SchemeWrite::Done);
    ASSERT_TRUE(product.SelectSchemes(schemes));
    EXPECT_EQ(schemes.last().id, 5);
    ProductModel model;
    model.cpxh = QStringLiteral("KX7410Y99-01");
    model.fs = added.fs;
    EXPECT_TRUE(product.InsertModel(model));
    QList<ProductModel> models;
    ASSERT_TRUE(product.SelectAllModels(models));
    ASSERT_FALSE(models.isEmpty());
    EXPECT_EQ(models.last().cpxh, model.cpxh);
    const auto serverRecords = RecordsAt(*first);
    UnitRecord next = SomeRecords().first();
    ASSERT_TRUE(serverRecords->Add(next)) << serverRecords->lastError().toStdString();
    EXPECT_EQ(next.id, records.last().id + 1);
}

// What the server refuses: a database that is no product database, a target that holds one, and
// a copy that fails half-way, which takes away what it made.
TEST(DbToolCopy, OnTheServerRefusesAndLeavesNothingHalfDone) {
    SHARED_SERVER_OR_SKIP(server);
    QTemporaryDir dir;
    MakeSource(dir.filePath("a"));
    MakeSource(dir.filePath("newer"));
    if (HasFatalFailure()) return;
    const QString source = SqliteLocation(dir.filePath("a")).productFile;
    const QString newer = SqliteLocation(dir.filePath("newer")).productFile;
    {
        // Records of a later version of the program, with a column this one does not know.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(SqliteLocation(dir.filePath("newer")).resultsFile);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("alter table RecordPoint add column Humidity REAL"));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    const std::optional<DatabaseLocation> empty = ServerDatabase(*server),
                                          full = ServerDatabase(*server);
    ASSERT_TRUE(empty && full) << server->error().toStdString();
    ASSERT_EQ(RunTool({"copy", source, Url(*full)}).status, 0);
    const QString fullDump = Dump(Url(*full));

    struct Refusal {
        QStringList args;
        QString named;
        const char* reason;
    };
    const QList<Refusal> refusals{
        {{"dump", Url(*empty)}, Url(*empty), "table Config is missing"},
        {{"check", Url(*empty)}, Url(*empty), "table Config is missing"},
        {{"copy", source, Url(*full)}, Url(*full), "is not empty"},
        {{"copy", newer, Url(*empty)}, Url(*empty), "Humidity"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const ToolRun run = RunTool(r.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(r.named)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(r.reason))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    EXPECT_EQ(Dump(Url(*full)), fullDump);
    // The failed copy took its tables, the migrations' included, away again.
    {
        QSqlDatabase db = AddConnection(*empty, DbRole::Product, "empty");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("select table_name from information_schema.tables where "
                           "table_schema = current_schema()"));
        EXPECT_FALSE(q.next()) << q.value(0).toString().toStdString();
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("empty");
    EXPECT_EQ(RunTool({"copy", source, Url(*empty)}).status, 0);
}

// Refusals that need no server: each leaves every file as it was and no temporary file behind.
TEST(DbToolCopy, RefusesWhatItCannotCopyAndWritesNothing) {
    QTemporaryDir dir;
    MakeSource(dir.filePath("a"));
    MakeSource(dir.filePath("newer"));
    MakeSource(dir.filePath("taken"));
    MakeSource(dir.filePath("junkrecords"));
    if (HasFatalFailure()) return;
    const QString source = dir.filePath("a/Config.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "newer");
        db.setDatabaseName(dir.filePath("newer/Results.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("alter table UnitRecord add column Humidity REAL"));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    WriteTextFile(dir.filePath("junk/Config.db"), QByteArray(2048, 'j'));
    WriteTextFile(dir.filePath("junkrecords/Results.db"), QByteArray(2048, 'j'));
    WriteTextFile(dir.filePath("recordsonly/Results.db"), "kept");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("free")));
    const QString free = dir.filePath("free/Config.db");
    const QString password = QStringLiteral("postgresql://kx:s3cret@127.0.0.1:1/kx7410");

    struct Refusal {
        QStringList args;
        int status;
        QString named;
    };
    const QList<Refusal> refusals{
        {{"copy", source, dir.filePath("taken/Config.db")}, 1, dir.filePath("taken/Config.db")},
        {{"copy", source, dir.filePath("recordsonly/Config.db")},
         1,
         dir.filePath("recordsonly/Config.db")},
        {{"copy", dir.filePath("absent/Config.db"), free}, 1, dir.filePath("absent/Config.db")},
        {{"copy", dir.filePath("junk/Config.db"), free}, 1, dir.filePath("junk/Config.db")},
        {{"copy", dir.filePath("junkrecords/Config.db"), free},
         1,
         dir.filePath("junkrecords/Results.db")},
        {{"copy", dir.filePath("newer/Config.db"), free}, 1, "Humidity"},
        {{"copy", source, password}, 2, "PGPASSWORD"},
        {{"copy", password, free}, 2, "PGPASSWORD"},
        {{"dump", password}, 2, "PGPASSWORD"},
        {{"check", "postgresql://kx@127.0.0.1:1/"}, 2, "postgresql://kx@127.0.0.1:1/"},
        {{"copy", source}, 2, "usage"},
    };
    const QMap<QString, QByteArray> before = Files(dir.path());
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        const ToolRun run = RunTool(r.args);
        EXPECT_EQ(run.status, r.status);
        EXPECT_TRUE(run.err.contains(r.named)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("s3cret")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_EQ(Files(dir.path()).keys(), before.keys());
        EXPECT_TRUE(Files(dir.path()) == before);
    }
    // An empty file is no database: a copy takes its place.
    WriteTextFile(free, "");
    const ToolRun run = RunTool({"copy", source, free});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(Dump(free), Dump(source));
}
} // namespace

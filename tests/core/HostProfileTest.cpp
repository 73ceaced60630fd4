#include "core/HostProfile.h"
#include "core/ClipboardLinks.h"
#include "core/CookieLine.h"
#include "core/Duration.h"
#include "core/FolderWalk.h"
#include "core/FormPost.h"
#include "core/Referer.h"

#include <gtest/gtest.h>

namespace vardelo {
namespace {

using Links = std::vector<std::string>;

std::shared_ptr<const CompiledProfile> compiled(HostProfile profile,
                                                std::string* reason = nullptr) {
    std::string why;
    auto result = CompiledProfile::compile(std::move(profile), reason ? reason : &why);
    return result;
}

ProfileStep step(std::string submit, std::optional<PageReader> address = std::nullopt) {
    ProfileStep made;
    made.submit = std::move(submit);
    made.address = std::move(address);
    return made;
}

PageReader reader(PageReader::Kind kind, std::string first, std::string second = {}) {
    return PageReader{kind, std::move(first), std::move(second), false};
}

HostProfile hostProfile(std::string name, Links links) {
    HostProfile profile;
    profile.name = std::move(name);
    profile.links = std::move(links);
    profile.address = PageReader{PageReader::Kind::Pattern, "href=\"([^\"]+)\"", {}, false};
    return profile;
}

TEST(HostProfileReaders, BetweenIsTheDesignedReaderWithOtherMarkers) {
    EXPECT_EQ(readBetween("x<a data-url='u/1'>", "data-url='", "'"), "u/1");
    EXPECT_EQ(readBetween("wait: 30 s; later wait: 9 s", "wait:", " s"), " 30");
    EXPECT_EQ(readBetween("k=''end'", "k='", "'"), "'end"); // first character always taken
    EXPECT_EQ(readBetween("k=v", "k=", ";"), std::nullopt);
    EXPECT_EQ(readBetween("k=", "k=", ";"), std::nullopt);
    EXPECT_EQ(readBetween("no marker", "k=", ";"), std::nullopt);
}

TEST(HostProfileReaders, PatternGivesTheFirstGroupOfTheFirstMatch) {
    HostProfile profile = hostProfile("p", {"host"});
    profile.wait = PageReader{PageReader::Kind::Pattern, "count\\((\\d+)\\)", {}, false};
    const auto host = compiled(profile);
    ASSERT_TRUE(host);
    const std::string page = "<a href=\"/one\"><a href=\"/two\"> count(12) count(99)";
    EXPECT_EQ(host->readAddress(0, page), "/one");
    EXPECT_EQ(host->readWait(0, page), "12");
    EXPECT_EQ(host->readWait(0, "no count"), std::nullopt);
}

TEST(HostProfileReaders, DeadAndBusyAreEachTheirOwnPatternFoundAnywhereInThePage) {
    HostProfile profile = hostProfile("p", {"host"});
    profile.dead = "File (not found|removed)";
    profile.busy = "no free slots?";
    const auto host = compiled(profile);
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isDead("<p>Sorry.</p><p>File removed by its owner.</p>"));
    EXPECT_TRUE(host->isBusy("<b>There are no free slots left</b>"));
    EXPECT_FALSE(host->isDead("<b>There are no free slots left</b>"));
    EXPECT_FALSE(host->isBusy("<p>File not found</p>"));
    EXPECT_FALSE(host->isDead("<p>File found</p>"));
    // A profile without the markers finds every page alive and free.
    const auto unmarked = compiled(hostProfile("q", {"host"}));
    ASSERT_TRUE(unmarked);
    EXPECT_FALSE(unmarked->isDead("File not found"));
    EXPECT_FALSE(unmarked->isBusy("no free slots"));

    // A step's own patterns count on its page, beside the profile's; a page
    // sent where the file was meets every step's.
    profile.steps = {step("#free"), step("", profile.address)};
    profile.steps[0].dead = "Link expired";
    profile.steps[1].busy = "Server full";
    const auto stepped = compiled(profile);
    ASSERT_TRUE(stepped);
    EXPECT_TRUE(stepped->isDead(0, "Link expired"));
    EXPECT_FALSE(stepped->isDead(1, "Link expired"));
    EXPECT_TRUE(stepped->isDead(1, "File removed"));
    EXPECT_TRUE(stepped->isBusy(1, "Server full"));
    EXPECT_FALSE(stepped->isBusy(0, "Server full"));
    EXPECT_TRUE(stepped->isDead("Link expired"));
    EXPECT_TRUE(stepped->isBusy("Server full"));
    // So does the page the last step's element led to; a host asking to
    // wait there says it as at the last step.
    profile.steps[1].retryAfter = {{PageReader::Kind::Pattern, "again in (\\d+)", {}, false},
                                   "min"};
    const auto waiting = compiled(profile);
    ASSERT_TRUE(waiting);
    const std::size_t after = waiting->stepCount();
    EXPECT_TRUE(waiting->step(after).afterLast);
    EXPECT_TRUE(waiting->isDead(after, "Link expired"));
    EXPECT_TRUE(waiting->isBusy(after, "Server full"));
    EXPECT_EQ(waiting->readRetryAfter(after, "again in 5"), "5");
    EXPECT_EQ(waiting->retryAfter(after)->unit, "min");
}

TEST(HostProfileSteps, ShorthandKeysBecomeTheStepsTheyAlwaysMeant) {
    const PageReader reader{PageReader::Kind::Selector, "#x", {}, false};
    struct Case {
        const char* name;
        void (*write)(HostProfile&, const PageReader&);
        std::vector<std::string> shape; // per step: what it presses or how it reads
    };
    const Case cases[] = {
        {"wait page only", [](HostProfile&, const PageReader&) {}, {"address first"}},
        {"form",
         [](HostProfile& p, const PageReader&) { p.form = "#free"; },
         {"submit #free", "address first"}},
        {"address after the wait",
         [](HostProfile& p, const PageReader&) { p.addressAfterWait = true; },
         {"address"}},
        {"after_wait",
         [](HostProfile& p, const PageReader&) {
             p.address.reset();
             p.afterWait = "#dl";
         },
         {"submit #dl"}},
        // A page where the download was expected still gives the address.
        {"after_wait with an address",
         [](HostProfile& p, const PageReader&) {
             p.form = "#free";
             p.afterWait = "#dl";
         },
         {"submit #free", "submit #dl", "address"}},
    };
    for (const Case& c : cases) {
        HostProfile profile = hostProfile("p", {"host"});
        profile.wait = reader;
        c.write(profile, reader);
        std::vector<std::string> shape;
        for (const ProfileStep& step : shorthandSteps(profile))
            shape.push_back(!step.submit.empty()     ? "submit " + step.submit
                            : step.addressBeforeWait ? "address first"
                                                     : "address");
        EXPECT_EQ(shape, c.shape) << c.name;
        EXPECT_EQ(shorthandSteps(profile)[profile.form.empty() ? 0 : 1].wait.has_value(), true)
            << c.name;
    }
}

// As people write a wait; a bare number counts in the reader's unit.
TEST(HostProfileReaders, WaitsReadAsPeopleWriteThem) {
    constexpr std::int64_t kMinute = 60, kHour = 3600;
    const std::tuple<std::string, std::int64_t, std::optional<std::int64_t>> cases[] = {
        {"65", 1, 65},
        {" \t12\n ", 1, 12},
        {"0", 1, 0},
        {"2", kMinute, 120},
        {"01:05", 1, 65},
        {"1:00:05", 1, 3605},
        {"00:00", kHour, 0},
        {"1 min 5 s", 1, 65},
        {"1 perc 5 mp", 1, 65},
        {"1 óra 2 perc", 1, 3720},
        {"2 hours", 1, 7200},
        {"1h 5m", 1, 3900},
        {"1h5m30s", 1, 3930},
        {"1 Min, 5 Sec.", 1, 65},
        {"1 min 30", 1, 90}, // after a unit a bare number counts in the next one down
        {"Wait 45 seconds", 1, 45},
        {"45 till next", kMinute, 45 * kMinute},
        {"1.5 min", 1, 120},
        {"wait 5.", 1, 5},
        {"-3", 1, 3},
        {"86400", 1, 86400},
        {"86401", 1, 86400},
        {"99999999999999999999", kHour, 86400},
        {"25:00:00", 1, 86400},
        {"3 days", 1, 86400},
        {"", 1, std::nullopt},
        {"  ", 1, std::nullopt},
        {"ten", 1, std::nullopt},
        {"soon", kMinute, std::nullopt}};
    for (const auto& [text, unit, seconds] : cases)
        EXPECT_EQ(durationSeconds(text, unit), seconds) << '"' << text << '"';
}

TEST(HostProfileAddresses, ReferencesDecodedAndOnlyHttpFetched) {
    EXPECT_EQ(decodeCharacterReferences("a?x=1&amp;y=2&#38;z=&#x33;&lt;&gt;&quot;&apos;"),
              "a?x=1&y=2&z=3<>\"'");
    EXPECT_EQ(decodeCharacterReferences("&bogus; &amp &#; &#0; &#x110000; &#xZZ;"),
              "&bogus; &amp &#; &#0; &#x110000; &#xZZ;");
    EXPECT_EQ(decodeCharacterReferences("&#233;"), "\xc3\xa9");
    EXPECT_EQ(decodeCharacterReferences(std::string(1'000'000, '&')).size(), 1'000'000u);
    for (const char* good : {"http://h/f", "HTTPS://h/f"})
        EXPECT_TRUE(isHttpAddress(good)) << good;
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://h/f", "/f",
                            "http:/h", "data:text/html,x", ""})
        EXPECT_FALSE(isHttpAddress(bad)) << bad;
}

TEST(HostProfileAddresses, PlaceholdersAreAddressesNotThereYet) {
    for (const char* placeholder : {"", " ", "#", " # ", "javascript:void(0)", "JavaScript:;"})
        EXPECT_TRUE(isPlaceholderAddress(placeholder)) << placeholder;
    for (const char* address : {"/f", "#x", "http://h/f", "javascript", "f.bin"})
        EXPECT_FALSE(isPlaceholderAddress(address)) << address;
}

TEST(HostProfileFile, PatternsRe2RefusesMakeTheProfileUnusable) {
    struct Case {
        const char* name;
        void (*spoil)(HostProfile&);
    };
    const Case cases[] = {
        {"links", [](HostProfile& p) { p.links.push_back("(unclosed"); }},
        {"dead", [](HostProfile& p) { p.dead = "[z-a]"; }},
        {"busy", [](HostProfile& p) { p.busy = "a{2,1}"; }},
        {"backreference", [](HostProfile& p) { p.busy = "(a)\\1"; }},
        {"address", [](HostProfile& p) { p.address->first = "*"; }},
        {"no group", [](HostProfile& p) { p.address->first = "href=\"[^\"]+\""; }},
        {"wait no group",
         [](HostProfile& p) {
             p.wait = PageReader{PageReader::Kind::Pattern, "\\d+", {}, false};
         }},
        {"retry_after no group",
         [](HostProfile& p) {
             p.retryAfter = {{PageReader::Kind::Pattern, "wait \\d+ min", {}, false}, "min"};
         }},
        {"step neither submit nor address", [](HostProfile& p) { p.steps = {step("")}; }},
        {"step both submit and address", [](HostProfile& p) { p.steps = {step("#a", p.address)}; }},
        {"step dead",
         [](HostProfile& p) {
             p.steps = {step("#a")};
             p.steps[0].dead = "[z-a]";
         }},
        {"step wait",
         [](HostProfile& p) {
             p.steps = {step("#a")};
             p.steps[0].wait = PageReader{PageReader::Kind::Pattern, "(", {}, false};
         }},
        {"files beside an address",
         [](HostProfile& p) {
             p.files = FolderFiles{reader(PageReader::Kind::Selector, "a"), {}, {}};
         }},
        {"files by markers",
         [](HostProfile& p) {
             p.address.reset();
             p.files = FolderFiles{reader(PageReader::Kind::Between, "<a", "\""), {}, {}};
         }},
        {"files pattern without a group",
         [](HostProfile& p) {
             p.address.reset();
             p.files = FolderFiles{reader(PageReader::Kind::Pattern, "href"), {}, {}};
         }},
        {"files selector, name pattern",
         [](HostProfile& p) {
             p.address.reset();
             p.files = FolderFiles{reader(PageReader::Kind::Selector, "tr"),
                                   reader(PageReader::Kind::Pattern, "(x)"),
                                   {}};
         }},
        {"files pattern, size selector",
         [](HostProfile& p) {
             p.address.reset();
             p.files = FolderFiles{reader(PageReader::Kind::Pattern, "href=\"([^\"]+)\""),
                                   {},
                                   reader(PageReader::Kind::Selector, "td")};
         }},
        {"next no group",
         [](HostProfile& p) {
             p.address.reset();
             p.files = FolderFiles{reader(PageReader::Kind::Selector, "a"), {}, {}};
             p.next = reader(PageReader::Kind::Pattern, "next");
         }},
    };
    for (const Case& c : cases) {
        HostProfile profile = hostProfile("p", {"host"});
        c.spoil(profile);
        std::string reason;
        EXPECT_EQ(compiled(profile, &reason), nullptr) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
    EXPECT_NE(compiled(hostProfile("p", {"host"})), nullptr);
}

TEST(HostProfileLinks, FirstProfileWhosePatternIsFoundClaimsTheLink) {
    HostProfiles profiles;
    profiles.add(compiled(hostProfile("A", {"^https?://a\\.example/", "mirror-a"})));
    profiles.add(compiled(hostProfile("B", {"example"})));
    EXPECT_EQ(profiles.forLink("http://a.example/f/1")->profile().name, "A");
    EXPECT_EQ(profiles.forLink("http://x.mirror-a.net/1")->profile().name, "A"); // a search
    EXPECT_EQ(profiles.forLink("http://b.example/f/1")->profile().name, "B");
    EXPECT_EQ(profiles.forLink("http://rapidshare.com/files/1/a.zip"), nullptr);

    // The user's profile of the same name takes the shipped one's place.
    profiles.add(compiled(hostProfile("A", {"only-this"})));
    EXPECT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles.forLink("http://a.example/f/1")->profile().name, "B");
    EXPECT_EQ(profiles.forLink("http://only-this/1")->profile().name, "A");
}

TEST(HostProfileLinks, AHostIsItsProfileOrTheAddressesHostAndPort) {
    HostProfiles profiles;
    profiles.add(compiled(hostProfile("A", {"^https?://a\\.example/"})));
    const std::pair<const char*, const char*> cases[] = {
        {"http://a.example/f/1", "A"},
        {"http://Files.Example/a", "files.example:80"},
        {"HTTPS://files.example/a", "files.example:443"},
        {"http://files.example:80/a", "files.example:80"},
        {"https://user:p@ss@files.example:8443?x=1", "files.example:8443"},
        {"http://[::1]:9/a", "[::1]:9"},
        {"https://[::1]/a", "[::1]:443"},
        {"127.0.0.1:8080/a.bin", "127.0.0.1:8080"},
        {"ftp://files.example/a", "files.example"},
        {"", ""},
    };
    for (const auto& [link, host] : cases)
        EXPECT_EQ(profiles.hostKey(link), host) << link;
}

TEST(HostProfileLinks, ClaimedLinksAreQueuedOnceInTheirCanonicalForm) {
    HostProfile profile = hostProfile("X", {"//(www\\.)?x\\.example/"});
    profile.rewrite = {
        {"^https?://(?:www\\.)?x\\.example/(?:file|d)/(\\w+).*$", "https://x.example/d/\\1"}};
    HostProfiles profiles;
    profiles.add(compiled(profile));
    const std::string r = "http://rapidshare.com/files/1/a.zip";
    const LinksToQueue batch =
        linksToQueue({"http://www.x.example/file/abc/name.iso.html", "https://x.example/d/abc", r,
                      r, "https://x.example/d/old"},
                     {"http://x.example/file/old/x.zip"}, &profiles);
    EXPECT_EQ(batch.added, (Links{"https://x.example/d/abc", r, r}));
    EXPECT_EQ(batch.alreadyQueued, (Links{"https://x.example/d/abc", "https://x.example/d/old"}));
    EXPECT_EQ(linksToQueue({r, r}, {r}, nullptr).added, (Links{r, r})); // the designed rule

    // A form that would leave the web is not the link's: it stays as it came.
    const std::pair<std::string, std::string> leaving[] = {{"^https?://", ""}, {"/d/", "/d/\t"}};
    for (const auto& rule : leaving) {
        profile.rewrite = {rule};
        HostProfiles stay;
        stay.add(compiled(profile));
        EXPECT_EQ(stay.canonical("http://x.example/d/abc"), "http://x.example/d/abc") << rule.first;
    }

    // A rule that does not compile, or writes an address the profile does
    // not know, is refused.
    const std::pair<std::string, std::string> refused[] = {
        {"(a", "x"},
        {"(a)", "\\2"},
        {"a", "\\1"},
        {"(a)", "\\"},
        {"^.*$", "file:///etc/passwd"},
        {"^https?://", "javascript:alert(1)//"},
        {"^https?://x\\.example/d/(\\w+)", "https://elsewhere.example/\\1"},
        {"^https?:", "ftp:"}};
    // A scheme alone moved to https keeps the rest of the link.
    profile.rewrite = {{"^http:", "https:"}};
    EXPECT_NE(compiled(profile), nullptr);
    for (const auto& rule : refused) {
        profile.rewrite = {rule};
        std::string reason;
        EXPECT_EQ(compiled(profile, &reason), nullptr) << rule.first << " -> " << rule.second;
        EXPECT_NE(reason.find("rewrite"), std::string::npos) << reason;
    }
}

TEST(HostProfileLinks, ExponentialBacktrackingPatternsFinishAtOnce) {
    HostProfile profile = hostProfile("slow", {"(x+x+)+y"});
    profile.dead = "(a+)+$";
    profile.busy = "(a|aa)*c";
    profile.address->first = "((a*)*)b";
    const auto host = compiled(profile);
    ASSERT_TRUE(host);
    const std::string page = std::string(5'000'000, 'a') + "!";
    EXPECT_FALSE(host->isDead(std::string(100'000, 'a') + "!"));
    EXPECT_FALSE(host->isBusy(page));
    EXPECT_EQ(host->readAddress(0, page), std::nullopt);
    EXPECT_FALSE(host->claims(std::string(100'000, 'x')));
}

TEST(HostProfileLinks, ClipboardAndCommandLineTakeProfileLinksToo) {
    HostProfiles profiles;
    profiles.add(compiled(hostProfile("Q", {"//q\\.example/d/"})));
    const std::string q = "http://q.example/d/7", r = "http://rapidshare.com/files/1/a.zip";
    EXPECT_EQ(linksInClipboardText(" " + q + "\r\nwords\r\n" + r + "\r\n", &profiles),
              (Links{q, r}));
    // Only the designed links are cut at ".htm"; a profile's host's are whole.
    EXPECT_EQ(linksInClipboardText(q + "/page.html\n" + r + ".html", &profiles),
              (Links{q + "/page.html", r}));
    EXPECT_EQ(linksInArgument(q + "/f.html", &profiles), Links{q + "/f.html"});
    EXPECT_EQ(linksInClipboardText(q, nullptr), Links{});
    EXPECT_EQ(linksInArgument(q, &profiles), Links{q});
    EXPECT_EQ(linksInArgument(r, &profiles), Links{r});
    EXPECT_EQ(linksInArgument("see " + q, &profiles), Links{});
    EXPECT_EQ(linksInArgument("saved//q.example/d/list.txt", &profiles), Links{});
}

TEST(HostProfileCookies, PresetCookiesMustBeSendableAsTheyStand) {
    const std::pair<std::pair<std::string, std::string>, bool> cases[] = {
        {{"lang", "english"}, true},  {{"consent", ""}, true},      {{"k", "a=b/c"}, true},
        {{"", "v"}, false},           {{"a b", "v"}, false},        {{"a=b", "v"}, false},
        {{"k", "v; admin=1"}, false}, {{"k", "v;admin=1"}, false},  {{"k", "line\r\nX: y"}, false},
        {{"k", "\"q\""}, false},      {{"k", "caf\xc3\xa9"}, false}};
    for (const auto& [cookie, usable] : cases) {
        HostProfile profile = hostProfile("p", {"host"});
        profile.cookies = {cookie};
        std::string reason;
        EXPECT_EQ(compiled(profile, &reason) != nullptr, usable)
            << cookie.first << '=' << cookie.second;
        EXPECT_EQ(reason.empty(), usable) << reason;
    }
}

TEST(HostProfileCookies, BrowserCookiesBecomeCookieFileLines) {
    EXPECT_EQ(cookieFileLine({"127.0.0.1", "/", false, 0, "xfss", "tk1"}),
              "127.0.0.1\tFALSE\t/\tFALSE\t0\txfss\ttk1");
    EXPECT_EQ(cookieFileLine({".host.example", "", true, 1893456000, "s", "a=b"}),
              ".host.example\tTRUE\t/\tTRUE\t1893456000\ts\ta=b");
    EXPECT_EQ(cookieFileLine({"h", "/", false, -5, "n", ""}), "h\tFALSE\t/\tFALSE\t0\tn\t");
    const BrowserCookie broken[] = {
        {"", "/", false, 0, "n", "v"},     {"h", "/", false, 0, "", "v"},
        {"h", "/", false, 0, "n", "a\tb"}, {"h", "/", false, 0, "n", "a\nb"},
        {"h\t", "/", false, 0, "n", "v"},  {"h", "/\r", false, 0, "n", "v"}};
    for (const BrowserCookie& cookie : broken)
        EXPECT_EQ(cookieFileLine(cookie), std::nullopt) << cookie.domain << cookie.name;
}

// The page as Referer of a request in its session, as a browser sends it
// (strict-origin-when-cross-origin).
TEST(BrowserSessionReferer, TheWholePageGoesOnlyToItsOwnOrigin) {
    const std::string page = "http://h.example:8080/d/wait.php?id=7&t=x#top";
    const std::string longPage = "http://h.example/" + std::string(4100, 'p');
    const struct {
        std::string page;
        std::string target;
        std::string referer;
    } cases[] = {
        {page, "http://h.example:8080/files/f.bin", "http://h.example:8080/d/wait.php?id=7&t=x"},
        {page, "http://H.Example:8080/f", "http://h.example:8080/d/wait.php?id=7&t=x"},
        {page, "http://cdn.h.example:8080/f", "http://h.example:8080/"},
        {page, "http://h.example:8081/f", "http://h.example:8080/"},
        {page, "http://h.example/f", "http://h.example:8080/"},
        {page, "https://h.example:8080/f", "http://h.example:8080/"},
        {"http://user:secret@h.example/p", "http://h.example/f", "http://h.example/p"},
        {"http://user:secret@h.example/p", "http://other.example/f", "http://h.example/"},
        {"http://h.example:80/p", "http://h.example/f", "http://h.example/p"},
        {"https://h.example/p?q", "https://h.example:443/f", "https://h.example/p?q"},
        {"https://h.example/p", "https://cdn.example/f", "https://h.example/"},
        {"https://h.example/p", "http://h.example/f", ""}, // never from https to http
        {"http://h.example?q=1", "http://h.example/f", "http://h.example/?q=1"},
        {"http://[::1]:8080/p", "http://[::1]:8080/f", "http://[::1]:8080/p"},
        {"http://[::1]:8080/p", "http://[::1]:9090/f", "http://[::1]:8080/"},
        {longPage, "http://h.example/f", "http://h.example/"},
        {"about:blank", "http://h.example/f", ""},
        {"file:///home/u/p.html", "http://h.example/f", ""},
        {"", "http://h.example/f", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refererFor(c.page, c.target), c.referer) << c.page << " -> " << c.target;
    // A form the page posts names its origin wherever it goes.
    EXPECT_EQ(originFor(page), "http://h.example:8080");
    EXPECT_EQ(originFor("https://user:secret@H.example:443/p"), "https://h.example");
    EXPECT_EQ(originFor("about:blank"), "");
}

// A form held for the transfer is sent as the browser encodes it: UTF-8,
// blanks as '+', every line break as CR LF, names like values.
TEST(BrowserSessionForm, IsEncodedAsTheBrowserEncodesIt) {
    FormPost form;
    form.fields = {{"op", "download2"},
                   {"method_free", "Ingyenes letöltés"},
                   {"note", "a\nb\rc\r\nd"},
                   {"a&b=c", "*-._~+%/"},
                   {"line\nname", ""}};
    EXPECT_EQ(urlEncodedBody(form), "op=download2&method_free=Ingyenes+let%C3%B6lt%C3%A9s"
                                    "&note=a%0D%0Ab%0D%0Ac%0D%0Ad&a%26b%3Dc=*-._%7E%2B%25%2F"
                                    "&line%0D%0Aname=");
    EXPECT_EQ(urlEncodedBody(FormPost{}), "");
    EXPECT_EQ(withCrLf("\r\r\n\n"), "\r\n\r\n\r\n");
}

HostProfile folderProfile() {
    HostProfile profile = hostProfile("Folder", {"/folder/"});
    profile.address.reset();
    profile.files =
        FolderFiles{reader(PageReader::Kind::Pattern, "<a href=\"([^\"]*)\"[^>]*>[^<]*</a>"),
                    reader(PageReader::Kind::Pattern, ">([^<]+)</a>"),
                    reader(PageReader::Kind::Between, "size=", ">")};
    profile.package = reader(PageReader::Kind::Pattern, "<h1>([^<]*)</h1>");
    profile.next = reader(PageReader::Kind::Pattern, "<a class=\"next\" href=\"([^\"]*)\"");
    return profile;
}

// Every match is an entry, its own name and size read in it alone; a
// page listing more than the walk's room gives the first and says so.
TEST(FolderReaders, EveryMatchIsAnEntryReadInItself) {
    const auto folder = compiled(folderProfile());
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isFolder());
    EXPECT_EQ(folder->stepCount(), 1u);
    const std::string page = "<h1>Holiday</h1><a href=\"/f/1\" size=1 KB>one</a>"
                             "<a href=\"f/2?a=1&amp;b=2\">two</a><a class=\"next\" href=\"?p=2\">";
    bool more = true;
    const auto entries = folder->readFolderEntries(page, 10, &more);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, "/f/1");
    EXPECT_EQ(entries[0].name, "one");
    EXPECT_EQ(entries[0].size, "1 KB");
    EXPECT_EQ(entries[1].address, "f/2?a=1&amp;b=2"); // resolved against its page by the cycle
    EXPECT_EQ(entries[1].size, "");
    EXPECT_FALSE(more);
    EXPECT_EQ(folder->readPackage(page), "Holiday");
    EXPECT_EQ(folder->readNextPage(page), "?p=2");

    std::string huge;
    for (int i = 0; i < 100'000; ++i)
        huge += "<a href=\"/f/" + std::to_string(i) + "\">f</a>";
    const auto first = folder->readFolderEntries(huge, FolderWalk::kMostFiles, &more);
    EXPECT_EQ(first.size(), FolderWalk::kMostFiles);
    EXPECT_EQ(first.back().address, "/f/9999");
    EXPECT_TRUE(more);
}

// Each address once, at most the walk's files; a page read before, or one
// past the most pages, is not gone to.
TEST(FolderReaders, AWalkHoldsEachFileAndPageOnceUpToItsMost) {
    FolderWalk walk("http://h/folder/1");
    EXPECT_FALSE(walk.goesTo("http://h/folder/1"));
    walk.markRead("http://h/folder/1?page=1");
    EXPECT_FALSE(walk.goesTo("http://h/folder/1?page=1"));
    EXPECT_TRUE(walk.goesTo("http://h/folder/1?page=2"));
    EXPECT_TRUE(walk.add({"http://h/a", "a", ""}));
    EXPECT_TRUE(walk.add({"http://h/a", "a again", ""}));
    EXPECT_EQ(walk.entries().size(), 1u);
    for (std::size_t i = 1; i < FolderWalk::kMostFiles; ++i)
        EXPECT_TRUE(walk.add({"http://h/" + std::to_string(i), "", ""}));
    EXPECT_FALSE(walk.cut());
    EXPECT_FALSE(walk.add({"http://h/one-more", "", ""}));
    EXPECT_TRUE(walk.cut());
    EXPECT_EQ(walk.entries().size(), FolderWalk::kMostFiles);
    for (std::size_t page = 2; page <= FolderWalk::kMostPages; ++page) {
        ASSERT_TRUE(walk.goesTo("http://h/folder/1?page=" + std::to_string(page)));
        walk.enter("http://h/folder/1?page=" + std::to_string(page));
    }
    EXPECT_FALSE(walk.goesTo("http://h/folder/1?page=51"));
}

// A folder's files carry its package; those queued already (in any form
// their profile knows) are said, not queued; folders deeper than three,
// or opened before, are left out.
TEST(FolderReaders, AFoldersFilesCarryItsPackageOnceAndFoldersOpenThreeDeep) {
    HostProfiles profiles;
    profiles.add(compiled(folderProfile()));
    HostProfile files = hostProfile("Files", {"//files\\."});
    files.rewrite = {{"^http:", "https:"}};
    profiles.add(compiled(files));
    const auto walkOf = [](std::string package, Links links) {
        FolderWalk walk("-");
        walk.setPackage(std::move(package));
        for (std::string& link : links)
            walk.add({std::move(link), "", ""});
        return walk;
    };
    FolderTree tree;
    const FolderToQueue top = tree.expand(
        "http://h/folder/top",
        walkOf("Top", {"http://files.example/1", "http://h/folder/a", "http://other/x"}),
        {"https://files.example/queued", "http://other/x"}, &profiles);
    ASSERT_EQ(top.added.size(), 2u);
    EXPECT_EQ(top.added[0].address, "https://files.example/1");
    EXPECT_EQ(top.added[1].address, "http://h/folder/a");
    EXPECT_EQ(top.alreadyQueued, Links{"http://other/x"});
    EXPECT_EQ(tree.packageOf("https://files.example/1"), "Top");
    EXPECT_EQ(tree.packageOf("http://h/folder/top"), "");

    // a (depth 2, no name of its own) lists b and its parent; b (depth 3) lists c.
    const FolderToQueue a =
        tree.expand("http://h/folder/a", walkOf("", {"http://h/folder/b", "http://h/folder/top"}),
                    {}, &profiles);
    EXPECT_EQ(a.leftOut, Links{"http://h/folder/top"});
    EXPECT_EQ(tree.packageOf("http://h/folder/b"), "Top");
    const FolderToQueue b =
        tree.expand("http://h/folder/b",
                    walkOf("B", {"http://h/folder/c", "http://files.example/2"}), {}, &profiles);
    EXPECT_EQ(b.leftOut, Links{"http://h/folder/c"});
    ASSERT_EQ(b.added.size(), 1u);
    EXPECT_EQ(tree.packageOf("https://files.example/2"), "B");
    // Kept beside the queue: read back as written, of the links still queued.
    EXPECT_TRUE(tree.keepOnly({"https://files.example/2"}));
    const auto read = FolderTree::decodePackages(tree.encodePackages() + "broken\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->packageOf("https://files.example/2"), "B");
    EXPECT_EQ(read->packageOf("https://files.example/1"), "");
    EXPECT_FALSE(FolderTree::decodePackages("https://files.example/2\tB\n"));
    tree.forget("https://files.example/2");
    EXPECT_EQ(tree.packageOf("https://files.example/2"), "");
}

} // namespace
} // namespace vardelo

// The File and Image viewers against bytes written out by hand: a missing attachment, a download
// link with and without extension, inline JPEG with and without the lightbox, a PNG shown by its
// underlined name, thumbnails from the field and from the view column, another server's address,
// a File field seen through a relation, the picture title cut at "?"; and the mended faults:
// addresses escaped as attributes, the extension encoded, names escaped in both forms, a picture
// address with a refused scheme shown as text.
#include "records/file_viewers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "model/fields.h"
#include "model/library_root.h"
#include "model/lookup.h"
#include "model/records.h"
#include "model/relations.h"
#include "records/value_viewers.h"
#include "script/script.h"
#include "tests/model/model_fixture.h"
#include "tests/model/text_condition_factory.h"
#include "tests/support/on_request.h"
#include "tktools/args.h"
#include "tktools/directory.h"

namespace {

// A Relation field reads the row's own value under its id, so that what the viewer does with
// the relation shows whatever the relation getters read.
class RowValueGetter : public HDBFieldValueGetter {
public:
    explicit RowValueGetter(HDBField& field) : HDBFieldValueGetter(field), m_id(static_cast<int32_t>(field.GetID())) {}
    const HValue& GetValue(HObject* row) override {
        HRecord* record = AsRecord(row);
        return record != nullptr ? record->GetValue(m_id) : HValue::Empty();
    }

private:
    int32_t m_id;
};

class RowGetters : public HDBValueGetterFactory {
public:
    HDBFieldValueGetter* CreateFieldGetter(HDBField& field) override {
        if (field.GetType() == FieldType::kRelation) return Adopt(std::make_unique<RowValueGetter>(field));
        return HDBValueGetterFactory::CreateFieldGetter(field);
    }
};

class FileViewers : public OnRequest<ModelTest> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        HDBConditionFactory::Install(&conditions);
        GetScript().m_server = &server;
        GetScript().m_system = &system;
        server.SetProgramFileName("db");
        request.GetResponse().BeginOutputBuffering(true, 0);
        users.current = 10;
        customers = Number(MakeLibrary("Customers"));
        orders = Number(MakeLibrary("Orders"));
        file = Number(CreateField(O(), FieldType::kFile));
        image = Number(CreateField(O(), FieldType::kImage));
        order = CreateRecordInDatabase(O(), 0);
        rid = order->GetProperty("RNumber").AsInt();
        D = std::to_string(orders);
        F = std::to_string(file);
        R = std::to_string(rid);
    }
    void TearDown() override {
        Lightbox(false);
        GetScript().m_server = nullptr;
        GetScript().m_system = nullptr;
        HDBConditionFactory::Install(nullptr);
        ModelTest::TearDown();
    }
    HObject* O() { return GetDatabaseInner(orders, false); }
    HObject* C() { return GetDatabaseInner(customers, false); }
    HDBField* OF(int32_t fid) { return GetFieldById(O(), fid); }
    static void Lightbox(bool on) {
        HValue value;
        if (on) value.SetString("1");
        GetScript().SetTemplateVariable("tva_js_load_Lightbox.js", value);
    }
    // Puts a file where the attachment of the library, field and record is kept.
    void Attach(int32_t library, int32_t fid, int32_t record) {
        HString path;
        BuildAttachmentPath(path, library, record, fid);
        std::string folder = path.GetText();
        folder.resize(folder.rfind('/'));
        ASSERT_EQ(MakeDirectory(folder.c_str(), 1), 1);
        FILE* f = std::fopen(path.GetText(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    HDBRecordValueViewer* Viewer(int32_t fid, HObject* columnFormat = nullptr) {
        HDBField& field = *OF(fid);
        return factory.CreateViewerFollowingRelation(field, field.GetRelatedField(), columnFormat, 0);
    }
    std::string Shown(HDBRecordValueViewer* viewer, int32_t fid, const char* value, HObject* row = nullptr,
                      bool plain = false) {
        if (row == nullptr) row = order;
        AsRecord(row)->SetValue(fid, TextValue(value));
        HResponse& page = request.GetResponse();
        page.ResetOutput();
        page.BeginOutputBuffering(true, 0);
        plain ? viewer->WritePlain(row) : viewer->Write(row);
        return page.GetPageText();
    }
    // The download address of the order's attachment as an attribute writes it.
    std::string Href(const std::string& path, const std::string& extension) {
        return "db/" + path + "?page=DBDownload&amp;did=" + D + "&amp;rid=" + R + "&amp;fid=" + F + "&amp;ct=1" +
               (extension.empty() ? "" : "&amp;fileext=." + extension);
    }

    HPrefixConditionFactoryDouble conditions;
    RowGetters getters;
    HDBRecordValueViewerFactory factory{getters};
    int32_t customers = 0, orders = 0, file = 0, image = 0, rid = 0;
    HRecord* order = nullptr;
    std::string D, F, R;
};

}  // namespace

TEST_F(FileViewers, DownloadLinksAndInlineImages) {
    HDBRecordValueViewer* viewer = Viewer(file);
    // No file on disk: the name alone, escaped.
    EXPECT_EQ(Shown(viewer, file, "a<b>&'.pdf"), "a&lt;b&gt;&amp;&#39;.pdf");
    Attach(orders, file, rid);
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"report.pdf", "<a href=\"" + Href("report.pdf", "pdf") + "\">report.pdf</a>"},
        {"README", "<a href=\"" + Href("README", "") + "\">README</a>"},
        {"README.", "<a href=\"" + Href("README.", "") + "\">README.</a>"},
        {"pic.PNG",
         "<a href=\"" + Href("pic.PNG", "PNG") + "\"><div id=\"tv_img" + F + "_" + R + "\"><u>pic.PNG</u></div></a>"},
        {"photo.jpg",  // not inline: the name in the div, as for the PNG
         "<a href=\"" + Href("photo.jpg", "jpg") + "\"><div id=\"tv_img" + F + "_" + R + "\"><u>photo.jpg</u></div></a>"},
        // Hostile names: the path form turns '"' and '?' into "_", "#" and "%" are encoded, every
        // "&" of the address is "&amp;", the extension is URL-encoded, the text escaped.
        {"a\"b&c?d#e%.p f",
         "<a href=\"db/a_b&amp;c_d%23e%25.p f?page=DBDownload&amp;did=" + D + "&amp;rid=" + R + "&amp;fid=" + F +
             "&amp;ct=1&amp;fileext=.p+f\">a&quot;b&amp;c?d#e%.p f</a>"},
        {"x.<s>", "<a href=\"" + Href("x.&lt;s&gt;", "%3Cs%3E") + "\">x.&lt;s&gt;</a>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(viewer, file, c.name), c.expected) << c.name;
    // The plain form is the escaped name, file or no file.
    EXPECT_EQ(Shown(viewer, file, "a<b>&'.pdf", nullptr, true), "a&lt;b&gt;&amp;&#39;.pdf");
    EXPECT_EQ(Shown(viewer, file, "", nullptr, true), "<br>");
    EXPECT_EQ(Shown(viewer, file, ""), "<br>");

    // Inline: the picture inside the link; with the lightbox the script block first and no link.
    OF(file)->SetProperty("Inline", Long(1));
    HDBRecordValueViewer* inlined = Viewer(file);
    const std::string id = F + "_" + R;
    EXPECT_EQ(Shown(inlined, file, "photo.jpg"), "<a href=\"" + Href("photo.jpg", "jpg") + "\"><img src=\"" +
                                                     Href("photo.jpg", "jpg") + "\" border=\"0\" id=\"tv_img" + id +
                                                     "\"></a>");
    Lightbox(true);
    const std::string raw = "db/photo.jpg?page=DBDownload&did=" + D + "&rid=" + R + "&fid=" + F + "&ct=1&fileext=.jpg";
    EXPECT_EQ(Shown(inlined, file, "photo.jpg"),
              "\n<script language=\"JavaScript\" type=\"text/javascript\">\n<!--\n"
              "tv_initLightBox" + id + " = function(){\n"
              "var tv_lightBox" + id + " = new tv_Lightbox({\n"
              "id: 'var tv_lightBox" + id + "',\n"
              "dataSource: {tv_img" + id + ":{url:'" + raw + "', title:'photo.jpg'}}\n"
              "});\n}\n"
              "YAHOO.util.Event.on(window, 'load', tv_initLightBox" + id + ");\n"
              "// -->\n</script>\n"
              "<img src=\"" + Href("photo.jpg", "jpg") + "\" border=\"0\" id=\"tv_img" + id + "\">");
    // The lightbox takes only pictures: other files stay links.
    EXPECT_EQ(Shown(inlined, file, "report.pdf"), "<a href=\"" + Href("report.pdf", "pdf") + "\">report.pdf</a>");
}

TEST_F(FileViewers, ThumbnailsAndAnotherServer) {
    OF(file)->SetProperty("Inline", Long(1));
    Attach(orders, file, rid);
    const std::string id = F + "_" + R;
    auto img = [&](const std::string& size) {
        return "<a href=\"" + Href("p.gif", "gif") + "\"><img src=\"" + Href("p.gif", "gif") + "\" border=\"0\"" + size +
               " id=\"tv_img" + id + "\"></a>";
    };
    // The field's own size counts only when both sides are given.
    HObject* own = GetOrCreateChild(OF(file), "Thumbnail", "Object");
    own->SetProperty("Width", Long(100));
    own->SetProperty("Height", Long(0));
    EXPECT_EQ(Shown(Viewer(file), file, "p.gif"), img(""));
    own->SetProperty("Height", Long(75));
    EXPECT_EQ(Shown(Viewer(file), file, "p.gif"), img(" width=\"100\" height=\"75\""));
    // A column format switched on replaces it, one side alone too; switched off it does not.
    HTarget* format = StoredTarget("Format");
    HObject* column = GetOrCreateChild(format, "Thumbnail", "Object");
    column->SetProperty("Width", Text("80"));
    column->SetProperty("Height", Text("0"));
    EXPECT_EQ(Shown(Viewer(file, format), file, "p.gif"), img(" width=\"100\" height=\"75\""));
    column->SetProperty("Thumbnail", Long(1));
    EXPECT_EQ(Shown(Viewer(file, format), file, "p.gif"), img(" width=\"80\""));

    // "RServer" sets the head of every download address; other options change nothing.
    HDBRecordValueViewer* viewer = Viewer(file, format);
    HArgs other;
    other.Add(Text("Other"));
    other.Add(Text("http://elsewhere/"));
    EXPECT_TRUE(viewer->Configure(other).IsEmpty());
    HArgs args;
    args.Add(Text("rserver"));
    args.Add(Text("http://files.example/cgi/db?x=\"1\""));
    EXPECT_TRUE(viewer->Configure(args).IsEmpty());
    const std::string url = "http://files.example/cgi/db?x=&quot;1&quot;/p.gif?page=DBDownload&amp;did=" + D +
                            "&amp;rid=" + R + "&amp;fid=" + F + "&amp;ct=1&amp;fileext=.gif";
    EXPECT_EQ(Shown(viewer, file, "p.gif"),
              "<a href=\"" + url + "\"><img src=\"" + url + "\" border=\"0\" width=\"80\" id=\"tv_img" + id + "\"></a>");
}

TEST_F(FileViewers, FileFieldThroughARelation) {
    // Orders look customers up by code; the Relation field shows the customer's File field.
    const int32_t code = Number(CreateField(C(), FieldType::kString));
    const int32_t contract = Number(CreateField(C(), FieldType::kFile));
    const int32_t customerKey = Number(CreateField(O(), FieldType::kString));
    HRecord* customer = CreateRecordInDatabase(C(), 0);
    customer->SetValue(code, TextValue("C7"));
    // Another record first, so that the customer's number differs from the order's.
    CreateRecordInDatabase(C(), 0);
    HRecord* second = CreateRecordInDatabase(C(), 0);
    second->SetValue(code, TextValue("C8"));
    const int32_t customerNumber = second->GetProperty("RNumber").AsInt();
    // The relation indexes the customers' codes as they stand.
    const int32_t relationId = CreateFieldRelation("Customer", orders, customerKey, customers, code, 0, 1, 0);
    const int32_t shown = Number(CreateField(O(), FieldType::kRelation));
    SetFieldLookup(orders, shown, relationId, contract);
    ASSERT_NE(customerNumber, rid);
    Attach(customers, contract, customerNumber);
    Attach(customers, contract, 0);

    HDBRecordValueViewer* viewer = Viewer(shown);
    const std::string link = std::to_string(shown) + "_" + R;
    auto href = [&](int32_t record) {
        return "db/c.pdf?page=DBDownload&amp;did=" + std::to_string(customers) + "&amp;rid=" + std::to_string(record) +
               "&amp;fid=" + std::to_string(contract) + "&amp;ct=1&amp;fileext=.pdf";
    };
    order->SetValue(customerKey, TextValue("C8"));
    EXPECT_EQ(Shown(viewer, shown, "c.pdf"), "<a href=\"" + href(customerNumber) + "\">c.pdf</a>");
    // Without a related record the number is 0 (here a file stands there, so the link shows it).
    order->SetValue(customerKey, TextValue("C9"));
    EXPECT_EQ(Shown(viewer, shown, "c.pdf"), "<a href=\"" + href(0) + "\">c.pdf</a>");
    // The picture id is the viewing field's and the viewing record's.
    GetFieldById(C(), contract)->SetProperty("Inline", Long(1));
    order->SetValue(customerKey, TextValue("C8"));
    EXPECT_EQ(Shown(Viewer(shown), shown, "c.png"),
              "<a href=\"db/c.png?page=DBDownload&amp;did=" + std::to_string(customers) + "&amp;rid=" +
                  std::to_string(customerNumber) + "&amp;fid=" + std::to_string(contract) +
                  "&amp;ct=1&amp;fileext=.png\"><img src=\"db/c.png?page=DBDownload&amp;did=" +
                  std::to_string(customers) + "&amp;rid=" + std::to_string(customerNumber) + "&amp;fid=" +
                  std::to_string(contract) + "&amp;ct=1&amp;fileext=.png\" border=\"0\" id=\"tv_img" + link + "\"></a>");
}

TEST_F(FileViewers, ImagesLinkedOrInTheLightbox) {
    HDBRecordValueViewer* viewer = Viewer(image);
    const std::string id = std::to_string(image) + "_" + R;
    EXPECT_EQ(Shown(viewer, image, "http://img.example/p/cat.png?w=2&h=1"),
              "<a href=\"http://img.example/p/cat.png?w=2&amp;h=1\"><img src=\"http://img.example/p/cat.png?w=2&amp;h=1\""
              " border=\"0\" id=\"tv_img" + id + "\"></a>");
    EXPECT_EQ(Shown(viewer, image, "pics/a\"b.gif"),
              "<a href=\"pics/a&quot;b.gif\"><img src=\"pics/a&quot;b.gif\" border=\"0\" id=\"tv_img" + id + "\"></a>");
    // A scheme that links may not use: the address as text, nothing fetched or linked.
    for (const char* refused : {"javascript:alert('x')", " JavaScript:x", "data:image/png;base64,AAAA", "vbscript:x"}) {
        std::string expected;
        for (const char* p = refused; *p; ++p) expected += *p == '\'' ? std::string("&#39;") : std::string(1, *p);
        EXPECT_EQ(Shown(viewer, image, refused), expected) << refused;
    }
    EXPECT_EQ(Shown(viewer, image, "javascript:\"<x>&"), "javascript:&quot;&lt;x&gt;&amp;");

    // Thumbnails as for files.
    HObject* own = GetOrCreateChild(OF(image), "Thumbnail", "Object");
    own->SetProperty("Width", Long(40));
    own->SetProperty("Height", Long(30));
    EXPECT_EQ(Shown(Viewer(image), image, "/a.png"),
              "<a href=\"/a.png\"><img src=\"/a.png\" border=\"0\" width=\"40\" height=\"30\" id=\"tv_img" + id + "\"></a>");

    // The lightbox: the title is the last path segment without its query.
    Lightbox(true);
    EXPECT_EQ(Shown(viewer, image, "http://img.example/p/cat.png?w=2&h=1"),
              "\n<script language=\"JavaScript\" type=\"text/javascript\">\n<!--\n"
              "tv_initLightBox" + id + " = function(){\n"
              "var tv_lightBox" + id + " = new tv_Lightbox({\n"
              "id: 'var tv_lightBox" + id + "',\n"
              "dataSource: {tv_img" + id + ":{url:'http://img.example/p/cat.png?w=2&h=1', title:'cat.png'}}\n"
              "});\n}\n"
              "YAHOO.util.Event.on(window, 'load', tv_initLightBox" + id + ");\n"
              "// -->\n</script>\n"
              "<img src=\"http://img.example/p/cat.png?w=2&amp;h=1\" border=\"0\" id=\"tv_img" + id + "\">");
}

TEST(ImageTitles, LastSegmentWithoutQuery) {
    struct {
        const char* url;
        const char* title;
    } cases[] = {
        {"http://x/p/cat.png?w=2", "cat.png"}, {"http://x/p/", "http://x/p/"}, {"cat.png", "cat.png"},
        {"http://x/?a=1", "?a=1"},     {"?a", "?a"},                  {"a/?b", "?b"},
        {"a/b?c?d", "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageTitle(c.url), c.title) << c.url;
}

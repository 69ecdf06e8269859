#include "platform/ui/Button.hpp"
#include "platform/ui/ImageView.hpp"

#include "platform/foundation/Log.hpp"
#include "tests/platform/ui_render/RenderFixture.hpp"

#include <filesystem>

namespace platform {
namespace {

using platform::testing::RenderFixture;

// 20 x 20 points: a black opaque 10 x 10 square in the middle of a transparent field.
Image glyph(double scale = 1) {
    Image img = Image::create(int(20 * scale), int(20 * scale), scale);
    for (int y = int(5 * scale); y < int(15 * scale); ++y)
        for (int x = int(5 * scale); x < int(15 * scale); ++x) img.setPixel(x, y, {0, 0, 0, 255});
    return img;
}

const Rgba8 kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255}, kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255};

// Template images show their shape in the tint colour of the view (inherited down the tree);
// originals keep their colours; system buttons draw automatic images as templates; a button's
// image insets apply per state.
TEST_F(RenderFixture, TemplateImagesTakeTheTintAndButtonImagesMovePerState) {
    auto h = host({200, 60});
    auto row = View::make();
    row->setFrame({0, 0, 200, 60});
    row->setTintColor(Color{1, 0, 0, 1});
    h->window()->addSubview(row);
    struct Shown {
        ImageRenderingMode mode;
        Rgba8 expected;
    };
    const Shown shown[] = {{ImageRenderingMode::alwaysTemplate, kRed},
                           {ImageRenderingMode::alwaysOriginal, kBlack},
                           {ImageRenderingMode::automatic, kBlack}};
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        auto v = View::make<ImageView>(glyph().withRenderingMode(shown[i].mode));
        v->setFrame({20.0 * i, 0, 20, 20});
        row->addSubview(v);
    }
    // Buttons: a system one tinted green with an automatic image, a custom one with the same.
    auto system = View::make<Button>(ButtonType::system);
    system->setImage(glyph());
    system->setTintColor(Color{0, 1, 0, 1});
    system->setFrame({80, 0, 40, 20});
    auto custom = View::make<Button>(ButtonType::custom);
    custom->setImage(glyph());
    custom->setFrame({120, 0, 40, 20});
    // Highlighted, the image moves 10 points right (20 left inset against none on the right).
    custom->setImageEdgeInsets(EdgeInsets{0, 20, 0, 0}, ControlState::highlighted);
    row->addSubview(system);
    row->addSubview(custom);

    const Image& img = render(*h, "template-images.png");
    for (std::size_t i = 0; i < std::size(shown); ++i) EXPECT_EQ(img.pixelAt({20.0 * i + 10, 10}), shown[i].expected) << i;
    EXPECT_EQ(img.pixelAt({20.0 * 0 + 2, 10}), kWhite); // transparent parts stay transparent when tinted
    EXPECT_EQ(img.pixelAt({100, 10}), kGreen);
    EXPECT_EQ(img.pixelAt({140, 10}), kBlack);
    EXPECT_EQ(img.pixelAt({133, 10}), kWhite);

    custom->setHighlighted(true);
    const Image& pressed = render(*h, "template-images-highlighted.png");
    EXPECT_EQ(pressed.pixelAt({133, 10}), kWhite);
    EXPECT_EQ(pressed.pixelAt({148, 10}), kBlack);
    EXPECT_EQ(custom->imageEdgeInsetsForState(ControlState::normal), EdgeInsets{});

    // A tint set later reaches what is already shown.
    row->setTintColor(Color{0, 0, 1, 1});
    const Image& blue = render(*h, "template-images-blue.png");
    EXPECT_EQ(blue.pixelAt({10, 10}), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(blue.pixelAt({100, 10}), kGreen); // the button's own tint wins
}

TEST_F(RenderFixture, NamedImagesComeFromTheResourceFolderAndAbsenceIsLoggedOnce) {
    namespace fs = std::filesystem;
    fs::path dir = qvtest::artifactPath("resources", "ui_render");
    fs::create_directories(dir / "icons");
    ASSERT_TRUE(glyph(2).writePng((dir / "icons" / "dot@2x.png").string()));
    ASSERT_TRUE(glyph(1).writePng((dir / "plain.png").string()));
    {
        std::FILE* f = std::fopen((dir / "broken.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a png", f);
        std::fclose(f);
    }
    Image::setResourceDirectory(dir.string());
    EXPECT_EQ(Image::resourceDirectory(), dir.string());

    LogCapture log;
    Image dot = Image::named("icons/dot");
    ASSERT_FALSE(dot.isNull());
    EXPECT_EQ(dot.scale(), 2);
    EXPECT_EQ(dot.size(), (Size{20, 20}));
    EXPECT_EQ(Image::named("plain").scale(), 1);
    EXPECT_FALSE(Image::named("plain.png").isNull());
    for (const char* bad : {"missing", "broken.png", "../ui_render/resources/plain", "/etc/hostname", ""}) {
        EXPECT_TRUE(Image::named(bad).isNull()) << bad;
        EXPECT_TRUE(Image::named(bad).isNull()) << bad;
    }
    std::size_t complaints = 0;
    for (const auto& line : log.lines()) complaints += line.rfind("[Image]", 0) == 0;
    EXPECT_EQ(complaints, 5u);
    EXPECT_TRUE(log.contains("\"missing\""));

    // Shown through an image view, a named template takes the tint.
    auto h = host({40, 40});
    auto v = View::make<ImageView>(Image::named("icons/dot").withRenderingMode(ImageRenderingMode::alwaysTemplate));
    v->setFrame({10, 10, 20, 20});
    v->setTintColor(Color{1, 0, 0, 1});
    h->window()->addSubview(v);
    EXPECT_EQ(render(*h, "named-image.png").pixelAt({20, 20}), kRed);
}

} // namespace
} // namespace platform

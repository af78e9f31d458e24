#include "EngineTestUtil.h"

#include "Engine/core/NativeModule.h"
#include "Engine/core/ToolError.h"
#include "Engine/image/ImageSource.h"
#include "Engine/image/PhotoModule.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {
QString errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ToolError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}
} // namespace

// A module that is missing or from another build says which part of Tarvel can't be loaded.
TEST(NativeModule, AModuleThatCantBeUsedSaysWhy)
{
    struct Case {
        const char* name;
        int version;
        QString expected;
    };
    const QList<Case> cases {
        {"tarvel-nothing", 1, "libtarvel-nothing.so is missing"},
        {"tarvel-photo", PhotoModule::interfaceVersion + 1, "libtarvel-photo.so belongs to another version of Tarvel"},
    };
    for (const Case& c : cases) {
        const QString message
            = errorOf([&] { NativeModule::load(c.name, "tarvelPhotoModule", c.version, QStringLiteral("test part")); });
        EXPECT_TRUE(message.startsWith("Tarvel's test part couldn't be loaded (")) << message.toStdString();
        EXPECT_TRUE(message.contains(c.expected)) << message.toStdString();
        EXPECT_TRUE(message.endsWith("). Install Tarvel again.")) << message.toStdString();
    }
    // The module that fits loads, however often it is asked for.
    EXPECT_NO_THROW(PhotoModule::get());
    EXPECT_EQ(&PhotoModule::get(), &PhotoModule::get());
}

// Opening a photo with the photo codecs missing is a clear error, not a crash; once the
// module is back, the same process opens it.
TEST(NativeModule, APhotoWithoutThePhotoModuleIsAClearError)
{
    const QString photo = TestSupport::freshDir("modulePhoto") + "/photo.png";
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(photo));
    const QByteArray saved = qgetenv("TARVEL_MODULES_DIR");
    qputenv("TARVEL_MODULES_DIR", TestSupport::freshDir("noModules").toUtf8());
    const QString message = errorOf([&] { ImageSource source(photo); });
    qputenv("TARVEL_MODULES_DIR", saved);
    if (saved.isEmpty())
        qunsetenv("TARVEL_MODULES_DIR");
    EXPECT_TRUE(message.startsWith("Tarvel's photo support couldn't be loaded (")) << message.toStdString();
    EXPECT_TRUE(message.contains("libtarvel-photo.so is missing")) << message.toStdString();
    ImageSource source(photo);
    EXPECT_EQ(source.decodeUpright(0).size(), QSize(16, 8));
}

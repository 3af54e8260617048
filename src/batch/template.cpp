/*
 * Creates an example folder tree for the chosen mode, with an instructions file inside, and
 * answers its path. The folder names come from the same mode table that the scan reads, so what is
 * created here is recognised there. The folders are made first because the instructions file is
 * written into the topmost of them, and a failure at any step returns at once, leaving in place
 * what was already created.
 */
#include "batch/scan.h"

#include <system_error>

#include <fmt/format.h>

#include "core/files.h"

namespace batch {
namespace fs = std::filesystem;

namespace {

// What each template folder tells its user, UTF-8 without a byte-order mark.
constexpr std::string_view kTryOnInstructions = R"text(
Quillaro Studio · 批量试穿 —— 照片怎么放
=====================================

一句话：一件物品放一个文件夹，把照片丢进去，然后在软件里选这个文件夹就行。


第 1 步：一件物品一个文件夹
--------------------------
  你新建的文件夹\
    黑色跑鞋-A1\        ← 文件夹名字就是物品名，会用来给出图命名
       物品照片\         ← 这双鞋的照片：正面、侧面、鞋底、细节…（最多 6 张）
    白色板鞋-B2\
       物品照片\
    ...

  · 子文件夹叫「物品照片」或「物品」都行。
  · 懒得建子文件夹？把照片直接丢在物品文件夹里也可以，软件一样认得。


第 2 步：放模特照片（可选）
--------------------------
  · 几件物品用同一位模特
    → 把模特照片放进「_全部物品的共用模特」这一个文件夹里，所有物品都能用。

  · 某件物品要用指定模特
    → 在**这件物品自己的文件夹**里再建一个「模特照片」文件夹，把它的模特照片放进去。
    ★ 只要这件物品自己有模特照片，它就**只用这些**，不会再叠加共用模特。
      没有单独指定模特的物品，才用共用模特。

  例子：
    你的文件夹\
      _全部物品的共用模特\
         小美-站姿1.jpg          ← 大部分物品用这位
         小美-站姿2.jpg
      黑色跑鞋-A1\
         物品照片\  1.jpg  2.jpg
         模特照片\  小张.jpg      ← 这件只用小张，不会再用上面的小美
      白色板鞋-B2\
         物品照片\  1.jpg  2.jpg   ← 这件没指定模特，就用共用的小美


第 3 步：在软件里跑
------------------
  1）打开软件 → 左侧点【批量试穿】
  2）点【选择文件夹】，选中上面这个文件夹
  3）下面会列出识别到的物品和照片张数，核对没问题 → 点【开始批量】

  跑完的图片会按物品分文件夹存好，
  存放位置见页面上的「图片存放路径」，点【打开文件夹】就能看到。


出图张数怎么算？
----------------
  一件物品出几张 = 这件物品用到的模特照片有几张。
  例：A1 用了 2 张模特照片 → 出 2 张；
      如果 A1 自己指定了 1 张模特 → 只出 1 张。


常见问题
--------
  Q：跑到一半能停吗？
  A：能。点【批量中…】就停，已经出好的图片都会保留；之后再点【开始批量】会接着跑，
     已经做完的物品会自动跳过。

  Q：有几件失败了怎么办？
  A：页面下方的结果表会写明是哪件物品、什么原因。点【重试失败的物品】只补失败的那几件，
     已经成功的不会重出，补出来的图也会落在**同一个**批次文件夹里。
)text";

// The folder names quoted here and in the text above are plain copies: a change to the lists in
// the mode tables or to the scan's rules must be carried over by hand. The literal is raw, so the
// backslashes that end the tree lines stay in the text. It also opens with a line break, which
// makes the first line of the written file empty.
constexpr std::string_view kViewCopyInstructions = R"text(
Quillaro Studio · 批量视角仿绘 —— 照片怎么放
=========================================

一句话：一件物品放一个文件夹，里面放「主图」和「参考视角」，
        然后在软件里选这个文件夹，就能按每个参考视角各出一张白底图。


第 1 步：一件物品一个文件夹
--------------------------
  你新建的文件夹\
    黑色跑鞋-A1\        ← 文件夹名字就是物品名，会用来给出图命名
       主图\             ← 这件物品的外观图：正面、侧面、鞋底…（最多 6 张）
       参考视角\         ← 这件物品**专用**的参考视角图（可选）
    白色板鞋-B2\
       主图\
     ...

  · 子文件夹叫「主图」或「物品主图 / 物品照片 / 物品」都行。
  · 懒得建子文件夹？把照片直接丢在物品文件夹里也可以，软件一样认得（当作主图）。


第 2 步：放参考视角图（可选，但这是「视角仿绘」的关键）
------------------------------------------------------
  「视角仿绘」的规则是：**参考视角图决定方向、机位、内外侧；主图只提供外观**。
  所以想让物品出几个角度，就放几张参考视角图。

  · 几件物品共用同一批角度
    → 把参考视角图放进「_全部物品的共用参考视角」这一个文件夹，所有物品都能用。

  · 某件物品要用自己的一组角度
    → 在**这件物品自己的文件夹**里再建一个「参考视角」文件夹放进去。
    ★ 只要这件物品自己有参考视角图，它就**只用这些**；没有单独指定的才用共用的。

  例子：
    你的文件夹\
      _全部物品的共用参考视角\
          左前45度.jpg           ← 大部分物品共用这几个角度
          正侧面.jpg
          鞋底.jpg
      黑色跑鞋-A1\
          主图\     1.jpg 2.jpg 3.jpg
          参考视角\  自己的一组角度1.jpg   ← 这件只用它自己的
      白色板鞋-B2\
          主图\     1.jpg 2.jpg
          （没有参考视角文件夹 → 用上面共用的 3 张）


第 3 步：在软件里跑
------------------
  1）打开软件 → 左侧点【批量试穿】
  2）上方切到【视角仿绘】
  3）点【选择文件夹】，选中上面这个文件夹
  4）核对列出的物品和张数 → 点【开始批量】

  跑完的图片会按物品分文件夹存好，
  存放位置见页面上的「图片存放路径」，点【打开文件夹】就能看到。


出图张数怎么算？
----------------
  一件物品出几张 = 这件物品**实际用到**的参考视角图有几张。
  例：B2 用共用的 3 张参考视角 → 出 3 张；
      A1 自己指定了 1 张 → 只出 1 张。


常见问题
--------
  Q：主图和参考视角有什么区别？
  A：主图 = 你的物品长什么样（颜色/材质/图案/logo）；
     参考视角 = 你想要的机位和朝向（软件会照抄它的方向和构图，只把外观换成你的物品）。

  Q：跑到一半能停吗？
  A：能。点【批量中…】就停，已经出好的图片都会保留；之后再点【开始批量】会接着跑，
     已经做完的物品会自动跳过。

  Q：有几件失败了怎么办？
  A：页面下方的结果表会写明是哪件物品、什么原因。点【重试失败的物品】只补失败的那几件，
     已经成功的不会重出，补出来的图也会落在**同一个**批次文件夹里。
)text";

}  // namespace

// The view points at a literal with static lifetime, so callers may keep it.
std::string_view instructions_text(const ModeNames& names) {
  return names.view_copy ? kViewCopyInstructions : kTryOnInstructions;
}

std::expected<std::string, std::string> batch_create_template(const std::string& root,
                                                              const std::optional<std::string>& mode) {
  const ModeNames& names = mode_names(mode);
  const fs::path folder = fs::path(root) / names.template_folder;
  const std::string_view item_a = "物品A-示例";
  const std::string_view item_b = "物品B-示例";
  // Item B has no model folder, which is the case the instructions describe as served by the
  // shared one. Until photos are added, a scan of this tree finds both items empty, skips them and
  // answers no_items_text.
  const fs::path layout[] = {
      folder / names.shared_folders.front(),
      folder / item_a / names.item_label,
      folder / item_a / names.model_label,
      folder / item_b / names.item_label,
  };
  for (const auto& dir : layout) {
    std::error_code ec;
    // Missing parents, the root included, are created too. A folder that already exists is no
    // error, so a second run keeps the photos in it and replaces only the instructions file.
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("创建文件夹失败: {}", core::system_error_text(ec.value())));
  }
  // Replaced whole or not at all, so a crash never leaves half the text.
  if (auto written = core::replace_file_atomically(folder / "使用说明.txt", instructions_text(names)); !written) {
    return std::unexpected(fmt::format("写入说明失败: {}", written.error()));
  }
  return core::path_text(folder);
}

}  // namespace batch

#pragma once

// The texts the program shows in its status label and on its fetch button, as GB18030.

#include "text/text.h"

namespace brelloq::texts {

const Text& AddressWrong();       // 输入的网址错误
const Text& NoSuchUser();         // 没有该用户
const Text& RightClickHint();     // 右键即可复制信息
const Text& ListIncomplete();     // 列表可能不完整 (some song-list pages failed)
const Text& ButtonBusy();         // 请稍等，正在获取数据。
const Text& ButtonReady();        // 点击获取下载地址
const Text& NameCopied();         // 歌名复制成功
const Text& NameCopyFailed();     // 歌名复制失败
const Text& AddressCopied();      // 地址复制成功
const Text& AddressCopyFailed();  // 地址复制失败
const Text& VideoUnsupported();   // 暂时不支持视频
const Text& ForumName();          // Quennor论坛
const Text& ForumHost();          // quennor.example
const Text& Greeting();           // Quennor论坛欢迎您！
const Text& VideoWord();          // 视频
const Text& AudioWord();          // 音乐

}  // namespace brelloq::texts

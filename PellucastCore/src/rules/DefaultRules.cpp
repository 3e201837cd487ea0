// The built-in rule lists written into a new corpus folder, one block per profile.
// Entries stand exactly as they are written to the file (case included).

#include "rules/DefaultRules.h"

namespace pellucast::detail {

namespace {

using List = std::vector<std::string>;

const List kSimplifiedProtected = {
    "看看",     "想想",     "刚刚",     "谢谢",     "慢慢",     "好好",     "天天",     "年年",
    "人人",     "个个",     "处处",     "渐渐",     "悄悄",     "轻轻",     "哈哈",     "嘻嘻",
    "呜呜",     "啦啦",     "嘿嘿",     "爸爸",     "妈妈",     "哥哥",     "姐姐",     "弟弟",
    "妹妹",     "爷爷",     "奶奶",     "叔叔",     "宝宝",     "娃娃",     "星星",     "常常",
    "往往",     "明明",     "偏偏",     "通通",     "纷纷",     "仅仅",     "单单",     "试试",
    "听听",     "说说",     "聊聊",     "写写",     "查查",     "测测",     "跑跑",     "改改",
    "动动",     "点点",     "等等",     "某某",     "种种",     "层层",     "条条",     "件件",
    "步步",     "考虑考虑", "讨论讨论", "研究研究", "检查检查", "整理整理", "休息休息", "商量商量",
    "体验体验", "测试测试", "沟通沟通", "分析分析", "琢磨琢磨", "活动活动", "运动运动", "轻松轻松",
    "热闹热闹", "收拾收拾"};

const List kTraditionalProtected = {
    "看看",     "想想",     "剛剛",     "謝謝",     "慢慢",     "好好",     "天天",     "年年",
    "人人",     "個個",     "處處",     "漸漸",     "悄悄",     "輕輕",     "哈哈",     "嘻嘻",
    "嗚嗚",     "啦啦",     "嘿嘿",     "爸爸",     "媽媽",     "哥哥",     "姐姐",     "弟弟",
    "妹妹",     "爺爺",     "奶奶",     "叔叔",     "寶寶",     "娃娃",     "星星",     "常常",
    "往往",     "明明",     "偏偏",     "通通",     "紛紛",     "僅僅",     "單單",     "試試",
    "聽聽",     "說說",     "聊聊",     "寫寫",     "查查",     "測測",     "跑跑",     "改改",
    "動動",     "點點",     "等等",     "某某",     "種種",     "層層",     "條條",     "件件",
    "步步",     "考慮考慮", "討論討論", "研究研究", "檢查檢查", "整理整理", "休息休息", "商量商量",
    "體驗體驗", "測試測試", "溝通溝通", "分析分析", "琢磨琢磨"};

NegativeCorpus make(List leading, List inlineFillers, List stutter, List protectedWords) {
    NegativeCorpus c;
    c.version = 2;
    c.leadingFillers = std::move(leading);
    c.inlineFillers = std::move(inlineFillers);
    c.stutterWords = std::move(stutter);
    c.protectedReduplications = std::move(protectedWords);
    return c;
}

} // namespace

const NegativeCorpus& defaultNegativeCorpus(SpeechLanguageProfile::Value profile) {
    using P = SpeechLanguageProfile;
    static const NegativeCorpus zhCN =
        make({"呃", "嗯", "啊", "诶", "哎", "哦", "那个", "就是说", "然后呢"}, {"呃呃", "呃", "嗯哼"},
             {"我",   "你",   "他",   "它",   "的",   "就",   "在",   "有",   "很",   "正",   "自",
              "因",   "之",   "老",   "输",   "语",   "这个", "那个", "就是", "然后", "其实", "因为",
              "所以", "如果", "我们", "他们", "但是", "完成", "输入", "设置", "越用", "错字"},
             kSimplifiedProtected);
    static const NegativeCorpus zhTW =
        make({"呃", "嗯", "啊", "誒", "哎", "哦", "那個", "就是說", "然後呢"}, {"呃呃", "呃", "嗯哼"},
             {"我",   "你",   "他",   "它",   "的",   "就",   "在",   "有",   "很",   "這個",
              "那個", "就是", "然後", "其實", "因為", "所以", "如果", "我們", "他們", "但是"},
             kTraditionalProtected);
    static const NegativeCorpus zhHK =
        make({"呃", "嗯", "啊", "喂", "即係", "咁樣"}, {"呃呃", "呃"},
             {"我", "你", "佢", "嘅", "係", "就", "喺", "有", "呢個", "嗰個", "即係", "其實", "然後", "因為",
              "所以", "如果", "我哋", "佢哋", "但係"},
             kTraditionalProtected);
    static const NegativeCorpus en =
        make({"um", "uh", "erm", "er", "uhm", "hmm"}, {"um", "uh", "uhh", "umm", "erm", "uhm"},
             {"I", "the", "a", "an", "to", "and", "we", "you", "it", "is", "in", "of", "for", "that", "this",
              "on", "with", "at"},
             {"had had", "that that", "bye bye", "ha ha", "so so", "no no"});
    static const NegativeCorpus ja =
        make({"えー", "えーと", "えっと", "あのー", "あの", "うーん", "まあ"},
             {"えーと", "えっと", "あのー", "うーん"},
             {"これ", "それ", "あれ", "その", "この", "まあ", "でも", "あと", "ちょっと", "やっぱり"},
             {"人々", "色々", "いろいろ", "様々", "さまざま", "時々", "ときどき", "日々", "ますます",
              "だんだん", "どんどん", "そろそろ", "ちゃんと", "もっと"});
    static const NegativeCorpus ko =
        make({"어", "음", "저기", "뭐지"}, {"어어", "음음"},
             {"그", "이", "저", "그냥", "약간", "진짜", "이제", "그래서", "근데", "우리", "내가"},
             {"하하", "호호", "히히", "자꾸자꾸", "점점", "차근차근", "하나하나", "종종"});
    static const NegativeCorpus es = make({"eh", "em", "mmm"}, {"eh", "em", "mmm"},
                                          {"el", "la", "de", "que", "y", "en", "un", "una", "es", "no", "por",
                                           "para", "con", "pero", "yo", "lo"},
                                          {"ja ja", "muy muy"});
    static const NegativeCorpus fr =
        make({"euh", "hum", "bah", "ben"}, {"euh", "hum"},
             {"le", "la", "les", "de",   "du",   "des", "un",  "une",  "et",   "en",  "je",
              "tu", "il", "on",  "nous", "vous", "que", "qui", "dans", "pour", "mais"},
             {"ha ha", "bon bon"});
    static const NegativeCorpus de = make({"äh", "ähm", "hm", "öhm"}, {"äh", "ähm", "öhm"},
                                          {"der", "die", "das", "ein", "eine", "und", "in", "zu", "ich",
                                           "wir", "es", "ist", "mit", "auf", "für", "nicht", "aber"},
                                          {"ha ha", "ja ja"});
    static const NegativeCorpus it = make({"ehm", "eh", "mah", "mmm"}, {"ehm", "mmm"},
                                          {"il", "la", "lo", "di", "che", "e", "in", "un", "una", "per",
                                           "con", "non", "ma", "io", "noi", "questo", "quello"},
                                          {"ha ha", "piano piano", "subito subito"});
    static const NegativeCorpus pt = make({"hum", "ahn", "hmm"}, {"hum", "ahn", "hmm"},
                                          {"o", "a", "os", "as", "de", "do", "da", "que", "e", "em", "um",
                                           "uma", "para", "com", "eu", "nós", "mas", "não"},
                                          {"ha ha", "quase quase"});

    switch (profile) {
    case P::zhCN:
        return zhCN;
    case P::zhTW:
        return zhTW;
    case P::zhHK:
        return zhHK;
    case P::en:
        return en;
    case P::ja:
        return ja;
    case P::ko:
        return ko;
    case P::es:
        return es;
    case P::fr:
        return fr;
    case P::de:
        return de;
    case P::it:
        return it;
    case P::pt:
        return pt;
    }
    return zhCN;
}

const PositiveCorpus& defaultPositiveCorpusZhCN() {
    static const PositiveCorpus corpus = [] {
        PositiveCorpus c;
        c.version = 2;
        c.entries = {
            PositiveEntry::make("M1电脑", {"ME电脑"}, 0, std::nullopt, "常见同音"),
            PositiveEntry::make("M1芯片", {"ME芯片"}, 0, std::nullopt, "常见同音"),
            PositiveEntry::make("苹果", {"苹过"}, 0, std::nullopt, "常见同音"),
        };
        return c;
    }();
    return corpus;
}

} // namespace pellucast::detail

// A menu title or entry with its access letter underlined: "E&xit" shows
// "Exit" with the x underlined, "&&" shows one "&". Qt 6.4's own menu label
// keeps the old underline, or loses the text, when a language switch changes
// the text; this one is rebuilt from the text each time. Only for the
// program's own texts (it renders markup it builds itself), and kept out of
// the accessible tree: the entry itself carries the name.
import QtQuick

Text {
    id: label
    property string source

    function styled(text) {
        let out = ""
        for (let i = 0; i < text.length; ++i) {
            let c = text.charAt(i)
            let underline = false
            if (c === "&" && i + 1 < text.length) {
                c = text.charAt(++i)
                underline = c !== "&"
            }
            const escaped = c === "<" ? "&lt;" : c === ">" ? "&gt;" : c === "&" ? "&amp;" : c
            out += underline ? "<u>" + escaped + "</u>" : escaped
        }
        return out
    }

    text: styled(source)
    textFormat: Text.StyledText
    elide: Text.ElideNone
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}

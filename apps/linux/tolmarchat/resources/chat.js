// The chat page's display commands. Keys, names and texts arrive escaped
// for markup; a name's colour follows its key.
(function () {
  var dark = false;
  function log() { return document.getElementById('log'); }
  // Dark backgrounds: the palette's dark colours lifted halfway to white,
  // black as the text colour.
  function shown(colour) {
    if (!dark) return colour;
    if (colour === '#000000') return 'var(--fg)';
    var n = parseInt(colour.slice(1), 16);
    var lift = function (v) { return Math.round(v + (255 - v) / 2); };
    return 'rgb(' + lift((n >> 16) & 255) + ',' + lift((n >> 8) & 255) + ',' + lift(n & 255) + ')';
  }
  window.addTime = function (text, colour) {
    var div = document.createElement('div');
    div.className = 'time';
    div.innerHTML = text;
    div.dataset.colour = colour;
    div.style.color = shown(colour);
    log().appendChild(div);
    scrollToLast();
  };
  window.addMessageForKey = function (key, name, text, colour) {
    var div = document.createElement('div');
    div.className = 'msg';
    var who = document.createElement('span');
    who.className = 'name';
    who.innerHTML = name;
    who.dataset.key = key;
    who.dataset.colour = colour;
    who.style.color = shown(colour);
    var body = document.createElement('span');
    body.className = 'text';
    body.innerHTML = text;
    div.appendChild(who);
    div.appendChild(document.createTextNode(' '));
    div.appendChild(body);
    log().appendChild(div);
    scrollToLast();
  };
  window.setColourForKey = function (key, colour) {
    var names = document.querySelectorAll('.name');
    for (var i = 0; i < names.length; i++) {
      if (names[i].dataset.key === key) {
        names[i].dataset.colour = colour;
        names[i].style.color = shown(colour);
      }
    }
  };
  window.scrollToLast = function () {
    window.scrollTo(0, document.body.scrollHeight);
  };
  // The window's own colours, so the page follows the desktop's theme.
  window.applyTheme = function (bg, fg, isDark) {
    dark = isDark;
    var root = document.documentElement.style;
    root.setProperty('--bg', bg);
    root.setProperty('--fg', fg);
    root.setProperty('--rule', isDark ? '#4a4a4a' : '#d8d8d8');
    var coloured = document.querySelectorAll('[data-colour]');
    for (var i = 0; i < coloured.length; i++) coloured[i].style.color = shown(coloured[i].dataset.colour);
  };
  window.pageText = function () { return log().innerText; };
})();

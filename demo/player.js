// A stand-in player: a quiet looping tone is the sound and a clock keeps the
// track's time. Inside the app it reports the track through the bridge and
// obeys the tray's events; its Media Session lets the desktop's media keys
// and controls drive it too. In a plain browser it plays all the same.
(function () {
  "use strict";

  const TRACKS = [
    { title: "Luz de Neon", artist: "Banda Aurora", duration: 184 },
    { title: "Maré Alta", artist: "Clara Vento", duration: 212 },
    { title: "Céu de Setembro", artist: "Os Faróis", duration: 167 },
    { title: "Quintal", artist: "Duo Jabuticaba", duration: 45 },
    { title: "Última Estação", artist: "Marina Solar", duration: 238 },
  ];

  const $ = (id) => document.getElementById(id);
  const bridge = window.__LUMORA_BRIDGE__;
  const inApp = window.__LUMORA_DESKTOP__ === true && bridge && typeof bridge.invoke === "function";

  const state = { index: 0, position: 0, playing: false, since: 0 };
  const audio = $("audio");
  const session = navigator.mediaSession;

  // The position follows the wall clock, so a hidden window's slowed timers
  // do not slow the track down.
  function position() {
    return state.playing ? state.position + (Date.now() - state.since) / 1000 : state.position;
  }

  function track() {
    return TRACKS[state.index];
  }

  function playingRecord() {
    const t = track();
    return { title: t.title, artist: t.artist, cover: null, duration: t.duration,
             position: Math.round(position() * 10) / 10, playing: state.playing };
  }

  function showAnswer(text) {
    $("answer").textContent = text;
  }

  function call(cmd, args) {
    if (!inApp) {
      showAnswer(`${cmd}: sem a ponte do app (fora do Lumora)`);
      return;
    }
    bridge.invoke(cmd, args).then(
      (value) => showAnswer(`${cmd} → ${JSON.stringify(value)}`),
      (error) => showAnswer(`${cmd} → erro: ${typeof error === "string" ? error : JSON.stringify(error)}`),
    );
  }

  function report() {
    if (state.playing) call("presence", { playing: playingRecord() });
    else call("clear_presence", {});
  }

  // What the desktop's media controls show.
  function describe() {
    if (!session) return;
    const t = track();
    session.metadata = new MediaMetadata({
      title: t.title, artist: t.artist, album: "Lumora demo",
      artwork: [{ src: "media/cover.png", sizes: "128x128", type: "image/png" }],
    });
    session.playbackState = state.playing ? "playing" : "paused";
    // The track's length, not the looping tone's.
    if (session.setPositionState)
      session.setPositionState({ duration: t.duration, position: Math.min(position(), t.duration), playbackRate: 1 });
  }

  function play() {
    if (state.playing) return;
    state.since = Date.now();
    state.playing = true;
    audio.play().catch((e) => showAnswer(`áudio: ${e.message}`));
    report();
    render();
    describe();
  }

  function pause() {
    if (!state.playing) return;
    state.position = position();
    state.playing = false;
    audio.pause();
    report();
    render();
    describe();
  }

  function toggle() {
    state.playing ? pause() : play();
  }

  function next() {
    state.index = (state.index + 1) % TRACKS.length;
    state.position = 0;
    state.since = Date.now();
    if (state.playing) report();
    render();
    describe();
  }

  function clock(seconds) {
    const s = Math.max(0, Math.floor(seconds));
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
  }

  function render() {
    const t = track();
    const at = Math.min(position(), t.duration);
    $("title").textContent = t.title;
    $("artist").textContent = t.artist;
    $("position").textContent = clock(at);
    $("duration").textContent = clock(t.duration);
    $("progress").style.width = `${(100 * at) / t.duration}%`;
    $("toggle").textContent = state.playing ? "Pausar" : "Tocar";
    [...$("tracks").children].forEach((li, i) => li.classList.toggle("current", i === state.index));
  }

  function tick() {
    if (state.playing && position() >= track().duration) next();
    else render();
  }

  // 32 characters of [A-Za-z0-9_-], the form the login accepts.
  function nonce() {
    const bytes = crypto.getRandomValues(new Uint8Array(24));
    return btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_");
  }

  TRACKS.forEach((t, i) => {
    const li = document.createElement("li");
    li.innerHTML = "<span></span><span></span>";
    li.children[0].textContent = `${t.title} · ${t.artist}`;
    li.children[1].textContent = clock(t.duration);
    li.addEventListener("click", () => {
      state.index = i;
      state.position = 0;
      state.since = Date.now();
      if (state.playing) report();
      render();
      describe();
    });
    $("tracks").appendChild(li);
  });

  if (session) {
    session.setActionHandler("play", play);
    session.setActionHandler("pause", pause);
    session.setActionHandler("nexttrack", next);
  }

  $("toggle").addEventListener("click", toggle);
  $("next").addEventListener("click", next);
  $("login").addEventListener("click", () => call("open_login", { provider: "google", nonce: nonce() }));

  // The tray's playback items.
  window.addEventListener("lumora-desktop", (e) => {
    $("event").textContent = String(e.detail);
    if (e.detail === "toggle") toggle();
    else if (e.detail === "next") next();
  });

  $("where").textContent = inApp
    ? "Dentro do app: o player fala com o Lumora pela ponte."
    : "Fora do app: a ponte do Lumora não está disponível, mas o player toca mesmo assim.";

  if (window.LumoraLyrics)
    window.LumoraLyrics.mount($("lyrics"), {
      track: () => state.index,
      position: () => Math.min(position(), track().duration),
      duration: () => track().duration,
    });

  render();
  describe();
  setInterval(tick, 250);
})();

// Time-synced lyrics, as a lyrics service shows them: the line being sung is
// highlighted and the list glides to keep it centred. One frame callback per
// display frame while the page is visible, none while it is hidden.
// window.LumoraLyrics.mount(list, source) starts it; source.track() gives the
// current track's index, source.position() its time and source.duration() its
// length, in seconds.
(function () {
  "use strict";

  // One list per demo track (same order as the player's); each line is sung
  // from `at` seconds until the next line's.
  const WORDS = [
    ["Acendo a cidade com a luz de neon", "Teu nome piscando em cada vitrine", "A noite inteira cabe num refrão",
     "E a rua é um palco que não termina", "Luz de neon, luz de neon", "Me guia até o fim da avenida",
     "Cada esquina guarda um violão", "Cada semáforo, uma despedida", "Luz de neon, luz de neon",
     "Eu danço sozinho e não tem problema", "O céu apagou, mas a gente não", "Luz de neon no fim do poema"],
    ["A maré subiu sem pedir licença", "Levou a areia e as tuas pegadas", "Eu fiquei na beira, feito promessa",
     "Contando as ondas, contando as horas", "Maré alta, me leva também", "Pro lado de lá do teu horizonte",
     "O vento sabe de onde a gente vem", "E o mar não esquece quem foi ponte", "Maré alta, maré de março",
     "Eu sei nadar no que for preciso", "Se a água chega até o meu abraço", "Eu volto inteiro, eu volto sorriso"],
    ["Setembro chegou pintando o céu", "De um azul que ninguém inventou", "Guardei teu riso num papel",
     "E o papel voou, o papel voou", "Céu de setembro, não vá embora", "Fica mais um pouco na janela",
     "A primavera bateu lá fora", "E eu abri a porta só pra ela", "Céu de setembro, céu de setembro",
     "Tudo que eu quero é lembrar de tudo"],
    ["No quintal da avó tinha um pé de jabuticaba", "E a tarde demorava a passar",
     "A gente subia e ninguém reclamava", "Quintal, quintal, lugar de voltar"],
    ["Última estação, desce quem ficou", "O trem já sabe o caminho de casa", "Levo na mala o que a vida deixou",
     "E um bilhete sem volta, sem nada", "Última estação, última estação", "O fim da linha é só um começo",
     "Segura firme a minha mão", "Que eu sei de cor o teu endereço", "Última estação, acende a luz",
     "A plataforma é toda nossa", "Quem chega tarde também seduz", "Última estação, a vida é nossa"],
  ];
  // The first line comes in after a short intro; the last ends with the track.
  function timed(words, duration) {
    const intro = Math.min(8, duration / 10);
    const step = (duration - intro) / words.length;
    return words.map((text, i) => ({ at: intro + i * step, text }));
  }

  // The index of the line sung at `seconds` (-1 before the first).
  function lineAt(lines, seconds) {
    let lo = 0;
    let hi = lines.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (lines[mid].at <= seconds) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return found;
  }

  function mount(list, source) {
    let shownTrack = -1;
    let current = -2;
    let offset = 0;
    let last = 0;
    let frame = 0;
    let lines = [];

    function fill(index) {
      lines = timed(WORDS[index % WORDS.length], source.duration());
      list.replaceChildren(...lines.map((line) => {
        const li = document.createElement("li");
        li.textContent = line.text;
        return li;
      }));
      shownTrack = index;
      current = -2;
    }

    // The scroll offset that puts a line's middle at the panel's middle.
    function target(index) {
      const line = list.children[Math.max(index, 0)];
      if (!line) return 0;
      const panel = list.parentElement.clientHeight;
      return line.offsetTop + line.offsetHeight / 2 - panel / 2;
    }

    function draw(now) {
      frame = requestAnimationFrame(draw);
      const index = source.track();
      if (index !== shownTrack) fill(index);
      const sung = lineAt(lines, source.position());
      if (sung !== current) {
        list.children[current]?.classList.remove("sung");
        list.children[sung]?.classList.add("sung");
        current = sung;
      }
      // Eases toward the target at the same speed whatever the frame rate.
      const dt = last ? Math.min(now - last, 100) : 16;
      last = now;
      const goal = target(current);
      offset += (goal - offset) * (1 - Math.exp(-dt / 120));
      if (Math.abs(goal - offset) < 0.25) offset = goal;
      list.style.transform = `translateY(${-offset.toFixed(2)}px)`;
    }

    function start() {
      if (!frame && !document.hidden) {
        last = 0;
        frame = requestAnimationFrame(draw);
      }
    }

    function stop() {
      cancelAnimationFrame(frame);
      frame = 0;
    }

    document.addEventListener("visibilitychange", () => (document.hidden ? stop() : start()));
    start();
    return { stop, start };
  }

  window.LumoraLyrics = Object.freeze({ mount });
})();

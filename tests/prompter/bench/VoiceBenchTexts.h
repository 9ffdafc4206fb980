/*
 * Supplies all the speech a voice bench needs as literals compiled into the program, so no text
 * file has to be found or loaded. Two functions each build a list of named scripts on their first
 * call and afterwards hand out a reference to that same list. The longest script is assembled
 * sentence by sentence from a table and placed in the first list beside the hand-written ones. The
 * strings at the end stay outside the lists because they are speech to mix into or behind a
 * reading, not scripts to follow. Everything is inline, so several sources can include the header
 * and share the same objects.
 */
#pragma once
// The voice-lag bench's own texts. The tuning set is what following was tuned on; the held-out
// set was written separately and is only measured, so that a figure that holds on the tuning
// texts alone shows.
#include <string>
#include <vector>

namespace vantory::VoiceBench {

// An aggregate, filled by position in the lists below: the first string of each entry is the name
// and all the adjacent literals after the comma join into one script. A new member belongs at the
// end, or every entry has to change with it.
struct Text {
    // Not owned. The entries point it at string literals, which live as long as the program; a
    // pointer into a temporary string would dangle once the list is built. The names differ across
    // both lists, so a name alone identifies a text.
    const char* name;
    // Owned, unlike the name, because one entry is composed at run time by courseScript() and has
    // no literal to point at.
    std::string script;
};

// Makes a script in which the right place cannot be told from the words alone. Three sentences
// occur twelve times each, once per lesson, with the lesson's own six sentences around them.
// Whoever hears only "Take a short break before we go on" has twelve equally good matches and
// needs the earlier position to choose between them. The result is 109 sentences: nine for each of
// the twelve lessons and one farewell.
inline std::string courseScript() {
    // About 2,000 tokens in twelve lessons; every lesson opens and closes with the same
    // sentences, and a few sentences recur inside lessons, as in a long workshop.
    const char* const lessons[][6] = {
        {"Today we start with the question of why a small project needs a plan at all.",
         "Without a plan every morning begins with the same doubt about what to do first.",
         "A short plan removes that doubt and leaves your attention for the work itself.",
         "It also lets other people see where you are without asking you every day.",
         "Think of the plan as a map that you are allowed to redraw whenever the ground changes.",
         "Nobody expects the first version of a map to be right in every corner."},
        {"The second lesson is about choosing the one result that matters most.",
         "Many projects fail because they try to deliver five results at the same time.",
         "Pick the result that would make the whole effort worthwhile if nothing else happened.",
         "Write it as a sentence that a friend could understand without any background.",
         "If the sentence needs a long explanation, the result is probably still too vague.",
         "Keep the sentence where you can see it while you work."},
        {"Now we break the result into steps that lead from today to the finish.",
         "A good step is small enough to finish in a single afternoon.",
         "A step that takes a week hides several smaller steps inside it.",
         "Split such a step until every piece has a clear beginning and a clear end.",
         "Give each step a name that starts with a verb, such as draft, test or send.",
         "Verbs remind you that a step is something you do, not something you hope for."},
        {"The fourth lesson deals with the order of the steps.",
         "Some steps depend on others and cannot start before those are done.",
         "Draw an arrow from every step to the steps that need it.",
         "The longest chain of arrows tells you how long the project will really take.",
         "Steps outside that chain can move around without delaying the finish.",
         "This is where most schedules hide their spare time."},
        {"Next we talk about estimates and why they are always a little wrong.",
         "An estimate is a guess that you are willing to write down.",
         "Write down a likely time and a pessimistic time for every step.",
         "The difference between the two shows where the real risk of the project lies.",
         "Spend your worry on the steps with the largest difference.",
         "The steps with a small difference rarely surprise anyone."},
        {"The sixth lesson is about sharing the plan with other people.",
         "Show the plan to a friend and ask what they would change.",
         "Fresh eyes often notice a missing step or a risky assumption.",
         "Do not defend the plan while they are talking, just take notes.",
         "Later you can decide which of their ideas deserve a place in the plan.",
         "Thank them, because honest feedback is rare and valuable."},
        {"In the seventh lesson we set the first review date.",
         "A review is a short meeting with yourself or your team.",
         "At the review, compare what you planned with what actually happened.",
         "Look for the reasons behind every difference, not for someone to blame.",
         "Adjust the remaining steps instead of pretending that the old plan still holds.",
         "Then set the date of the next review before you close the meeting."},
        {"The eighth lesson covers the days when nothing seems to move.",
         "Every project has weeks where progress is slow and motivation is low.",
         "On those days choose the smallest step on the list and finish only that.",
         "A finished small step is worth more than three half finished large ones.",
         "Momentum returns when you can see the list getting shorter.",
         "Be patient with yourself and keep the rhythm of the reviews."},
        {"Now we look at surprises that change the plan from outside.",
         "A supplier may be late, a tool may break or a colleague may fall ill.",
         "Write the surprise down as soon as it happens and note what it affects.",
         "Then follow the arrows to see which later steps move with it.",
         "Tell the people who depend on those steps on the same day.",
         "Bad news travels best when it travels early."},
        {"The tenth lesson is about finishing, which is harder than it sounds.",
         "The last few steps of a project are often the least exciting ones.",
         "Tidy documents, final checks and small fixes all need their own time.",
         "Plan them as carefully as the first steps, or they will drag on for weeks.",
         "Decide in advance what counts as done, so that you know when to stop.",
         "A clear finish line protects you from endless polishing."},
        {"In the eleventh lesson we celebrate the result.",
         "Celebrating is not a waste of time but part of the work.",
         "It marks the end of the project for everyone who helped.",
         "Name the people who made a difference and say what they did.",
         "Keep the celebration simple, a shared meal is often enough.",
         "People remember how a project ended much longer than how it began."},
        {"The last lesson looks back at the whole project.",
         "Write down three things that went well and three that you would change.",
         "Keep the notes with the plan so that your next project can start from them.",
         "Over time these notes become the most useful planning guide you own.",
         "You will notice the same lessons appearing again and again.",
         "That is the sign that you are learning how you work best."},
    };
    // Grows by plain appending, so the order of the statements below is the order of the spoken
    // text. Each piece brings its own separator; a piece without one would fuse its last word with
    // the first word of the next.
    std::string s;
    // Each pass writes one paragraph. Lesson one comes out as the shared opening, "Today we
    // start", "Without a plan", "A short plan", the shared reminder, "It also lets", "Think of the
    // plan", "Nobody expects" and the shared closing. The reference binds to the row of six
    // pointers itself, so a lesson can be added to the table without touching a count here.
    for (const auto& lesson : lessons) {
        s += "Let us begin the next part of the workshop. ";
        // The 6 must equal the row length of the table. A row with fewer sentences would still
        // compile, its remaining pointers would be null, and appending a null pointer to a
        // std::string is undefined behaviour. Give every lesson exactly six sentences, or change
        // the row length and this bound together.
        for (int i = 0; i < 6; ++i) {
            s += lesson[i];
            // The sentences in the table end without a space, so it is added here. After the sixth
            // one it also separates the lesson from the shared closing.
            s += ' ';
            // Index 2 is the third sentence, so the reminder lands in the middle of the lesson
            // with three of its own sentences on either side. It is therefore met away from a
            // paragraph edge, where neither an opening nor a closing gives the place away. The
            // next identical reminder is nine sentences further on.
            if (i == 2) s += "Keep the plan short, clear and easy to change. ";
        }
        // The closing ends in a blank line instead of a space, so each lesson is a paragraph and
        // the next opening starts on a fresh line. The closing of one lesson and the opening of
        // the next are thus two repeated sentences in a row, 17 words that sound the same at each
        // of the eleven joins between lessons.
        s += "Take a short break before we go on.\n\n";
    }
    // Stands in a paragraph of its own after the last blank line and ends without trailing white
    // space. Its wording occurs once in the course, so the end of the script is not one more copy
    // of a repeated sentence.
    s += "Thank you for joining this workshop, and good luck with your next project.";
    return s;
}

// Returns a reference to one list that lasts until the program's static objects are destroyed, so
// callers may keep references to its entries. The list is const and never changes after it is
// built, so those references are not invalidated by later calls.
inline const std::vector<Text>& tuningTexts() {
    // Built on the first call, and once only even if threads arrive together. The entries differ
    // in what makes following hard: garden, harbour and workshop are plain prose; prices has
    // decimals, currency and units, where "3.5" contains a dot that ends nothing; abbreviations
    // has many such dots, as in "i.e." and "vs."; steps uses single line breaks and leading
    // numbers, and "10. After 2 weeks" puts two numbers close together; dialogue has one-word
    // sentences, even "Really? Really."; course repeats whole sentences.
    static const std::vector<Text> all = {
        {"garden",
         "Every spring the garden behind our house wakes up slowly. First the snowdrops push through the cold ground "
         "near the fence. A few weeks later the tulips open in long rows of red and yellow. My grandmother planted most "
         "of them more than thirty years ago. She believed that a garden should surprise you every single morning. So "
         "she mixed early flowers with late ones and tall plants with short ones. In the summer the roses climb over the "
         "old wooden arch by the gate. Bees move from flower to flower and the air smells of honey. We eat dinner outside "
         "whenever the evening is warm enough. The children chase each other around the apple tree until it gets dark. "
         "When autumn comes the leaves turn orange and fall onto the paths. We rake them into piles and the dog jumps "
         "straight into the middle. Then we cut back the dry stems and cover the beds with straw. The garden sleeps "
         "through the winter under a blanket of snow. And every spring it wakes up again, just as my grandmother "
         "promised. That is why we still keep it the way she planned it."},
        {"harbour",
         "The harbour was quiet when the fishing boats came back at dawn. Gulls circled above the masts and called to "
         "each other loudly. The captain tied the rope to the post and checked the knot twice. His crew carried boxes of "
         "fresh fish up the wet stone steps. At the market the traders were already setting up their tables. A woman in "
         "a blue coat bought three silver fish for her family. Near the lighthouse two old men were playing cards on a "
         "bench. They had played the same game every morning for twenty years. Nobody remembered who had won the first "
         "game long ago. By noon the sun was high and the water sparkled like glass. Tourists took pictures of the "
         "painted houses along the shore. A small ferry left for the island with a long blast of its horn. In the "
         "afternoon the wind turned and clouds rolled in from the sea. The boats rocked gently against the walls of the "
         "harbour. When evening came the lights of the town reflected on the waves. The captain looked at the sky and "
         "decided to sail again tomorrow. Then he walked home slowly, tired but happy after a long day."},
        {"workshop",
         "Welcome to this short workshop about planning a small project. Start by writing down the one result that "
         "matters most to you. Keep that sentence short enough to remember without notes. Next, list the steps that "
         "lead from today to that result. Each step should be small enough to finish in a single afternoon. If a step "
         "feels too large, split it into two smaller ones. Now put the steps in order and mark the ones that depend on "
         "others. Those dependent steps decide how long the whole project really takes. Share the plan with a friend "
         "and ask what they would change. Fresh eyes often notice a missing step or a risky assumption. Set a date for "
         "the first review and write it in your calendar. At the review, compare what you planned with what actually "
         "happened. Adjust the remaining steps instead of blaming yourself for delays. Plans are tools for thinking, not "
         "promises carved in stone. Finally, celebrate when the result is done, however small it is. Thank you for "
         "joining, and good luck with your next project. Remember to keep your plan short, clear and easy to change. A "
         "simple plan that you follow beats a perfect plan that you forget."},
        {"prices",
         "Our spring catalogue for 2026 is finally here. The basic laptop costs $649 and ships with 16 GB of memory. "
         "Its processor runs at 3.5 GHz and stays quiet under load. For $899 you get the same machine with a 1 TB "
         "drive. The travel mouse is $19.99 and the padded sleeve is $24.50. Orders above $100 ship for free within 5 "
         "days. Members save 15% on every accessory until March 31st. The noise cancelling headset cuts background "
         "sound by up to 30 dB. Its battery lasts 40 hours and charges in about 90 minutes. The 27 inch monitor draws "
         "only 18 W in normal use. We sold 12,500 of them last year. Returns are accepted for 30 days after delivery. "
         "Prices include 20% tax. The cheapest cable costs $4.99."},
        {"abbreviations",
         "Dr. Patel opened the meeting at 9:30 a.m. on Monday. She asked the team to compare the two plans, i.e. the "
         "fast one vs. the careful one. Mr. Jones from the U.S. office joined by phone. He had reviewed the costs, e.g. "
         "travel, hotels and food. The careful plan needs approx. 3 more weeks. Dr. Patel wants a decision by Fri. "
         "morning. The team will meet again at St. Mary's Hall, room No. 12. Please bring the reports, the slides, etc. "
         "Mrs. Lee will send the agenda to everyone by e-mail. The meeting ended at 10:15 a.m."},
        {"steps",
         "How to repot a house plant.\n"
         "1. Water the plant a day before you start.\n"
         "2. Choose a new pot that is about 5 cm wider than the old one.\n"
         "3. Put a layer of fresh soil in the bottom of the new pot.\n"
         "4. Turn the old pot on its side and slide the plant out gently.\n"
         "5. Loosen the roots with your fingers and cut away any dead ones.\n"
         "6. Set the plant in the new pot at the same depth as before.\n"
         "7. Fill the gaps with soil and press it down lightly.\n"
         "8. Water the plant slowly until water runs out of the bottom.\n"
         "9. Keep it out of direct sun for about a week.\n"
         "10. After 2 weeks you can feed it for the first time."},
        {"dialogue",
         "Are you ready? Yes. Then let us go through the list once more. Tickets? Here. Passports? Both in my bag. Did "
         "you lock the back door? I did. Really? Really. What about the windows upstairs? Closed. And the cat? Fed, "
         "and the neighbour has a key. Good. Then we can leave now. Wait. What is it? I forgot my glasses on the kitchen "
         "table. Go and get them, I will start the car. Thanks. Hurry, the train leaves in twenty minutes. Coming. "
         "Finally."},
        {"course", courseScript()},
    };
    // Some wording is shared within this list: "Fresh eyes often notice a missing step or a risky
    // assumption." stands in both workshop and course. The two scripts are separate entries, so
    // the overlap matters only if their results are treated as independent of each other.
    return all;
}

// Has the same shape and lifetime as tuningTexts(), so a caller can run one loop over either list.
// Keeping two functions instead of a flag on each entry means that the two groups cannot be mixed
// by forgetting to filter. A text that following is adjusted to belongs in the other list from
// then on, since its figure would no longer be an independent one.
inline const std::vector<Text>& heldOutTexts() {
    // The entries put the difficulties of the other list into new wording, often several at once.
    // Travel has clock times, abbreviations and a flight number in the same few lines, and "a.m."
    // stands both inside a sentence and at the end of one. Recipe and specs mix digits with units
    // and prices, such as "500 g" and "$1,299". Interview is short questions and answers, and
    // lighthouse is prose whose numbers are written as words, such as "one hundred and twelve".
    static const std::vector<Text> all = {
        {"recipe",
         "This bread needs only four ingredients and about 3 hours. Mix 500 g of flour with 350 ml of warm water. Add "
         "10 g of salt and 7 g of dry yeast. Knead the dough for 8 minutes until it feels smooth. Let it rise for 90 "
         "minutes in a warm place. Heat the oven to 230 degrees with a tray inside. Shape the loaf and cut a line across "
         "the top. Bake it for 35 minutes, then let it cool for at least 1 hour. A loaf like this costs less than $2 to "
         "make. It keeps for 3 days in a paper bag."},
        {"travel",
         "Flight BA 117 leaves London at 8:25 a.m. and lands in New York at 11:10 a.m. local time. Check in closes 45 "
         "minutes before departure. Each passenger may bring 1 bag of up to 23 kg. Dr. Okafor and Prof. Lind travel in "
         "row 14. The hotel is on 5th Avenue, approx. 2 km from the museum. Breakfast is served from 6:30 to 10 a.m. "
         "The return flight is on Sept. 3rd at 7:45 p.m. Taxis to the airport cost about $60, incl. tip."},
        {"interview",
         "Thank you for coming in today. Of course. Shall we start with your last job? Sure. What did you like most "
         "about it? The people. And the least? The commute. How long was it? Two hours a day. That sounds hard. It was. "
         "Why do you want to work here? Because your team builds things that people use every day. Good answer. "
         "Thanks. Any questions for us? Just one. Go ahead. When would I start? Next month, if all goes well. "
         "Perfect."},
        {"lighthouse",
         "The old lighthouse stands on a rock at the end of the bay. For a hundred years a keeper lived inside and "
         "climbed the stairs every evening. There are one hundred and twelve steps from the door to the lamp. The keeper "
         "wound the clockwork that turned the lens. Ships far out at sea could see the beam for twenty miles. On stormy "
         "nights the keeper did not sleep at all. He watched the light and listened to the waves below. Today the lamp "
         "works by itself and nobody lives in the tower. The village turned the keeper's house into a small museum. "
         "Visitors can climb the stairs on Sundays in the summer. From the top they can see the whole coast. Children "
         "always count the steps on the way up. Most of them lose count halfway. The view makes them forget the number "
         "anyway. Every evening the light still comes on at sunset. And every morning it goes out again at dawn."},
        {"specs",
         "The new camera weighs 420 g and records video at 60 frames per second. Its sensor has 24 megapixels and a "
         "1.5x crop. The battery gives about 310 shots, or 75 minutes of video. It costs $1,299 without a lens. The kit "
         "with a 18 to 55 mm lens is $1,499. Memory cards of 128 GB hold roughly 2 hours of 4K video. The body is "
         "sealed against dust and light rain. Shipping starts on April 2nd."},
    };
    // Like the first list, this hands out the list itself and not a copy. A caller that writes
    // auto without a reference copies all the scripts, which works but duplicates every string.
    return all;
}

// Off-script speech for the reading plans: an aside that matches no single place, and an
// on-topic ad-lib that reuses a few of the script's words.
inline const char* const asideText =
    "Sorry, just a moment, somebody is knocking at the door. Okay, where was I? Right, let me carry on.";
// One long sentence with no full stop until its end, while the aside above breaks into short ones.
// Its last words, "before we move on", nearly match the course's "before we go on", which occurs
// in all twelve lessons, so a few words in a row can seem to fit a place that is not being read.
// Both strings are constant pointers to literals and need no initialisation at run time.
inline const char* const adLibText =
    "And honestly, this is the part that I like the most, so let me say a little more about it before we move on.";

// Speech that is not the reader's: the babble behind a reading.
inline const char* const babbleTexts[] = {
    "The weather report says it will rain all weekend, so we might as well stay inside and watch a film.",
    "Could you pass me the salt? And the bread too, if there is any left after the children had their lunch.",
    "I parked the car on the other side of the street because the garage was full again this morning.",
    "She said the concert starts at eight, but the doors open an hour earlier for people with tickets.",
    "Our neighbours are painting their fence green, which looks strange next to the red roof of their house.",
    "He has been learning to play the violin for three years and practises every evening after dinner.",
};

}  // namespace vantory::VoiceBench

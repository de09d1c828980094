-- Demo data of the local academy. UTF-8; load it with the client character
-- set utf8mb4 so the server converts the Korean text into the euckr tables.
-- academy_a serves branch 1 (강남점), academy_b branches 2 to 5. Both hold
-- the schema already (schema.sql).
--
-- Every file that a row names (recordings, materials, attachments) is made
-- in the FTP tree by tools/academy/ftp/build_tree.py, which reads the names
-- and sizes from these tables; dates are relative to @demo_now: the moment
-- of the start, unless the loader set it first (ACADEMY_DEMO_NOW of
-- tools/academy/db/start.sh; the guide's pictures use a fixed one).
--
-- Member keys and coach keys are both counted from 1, as on the academy's
-- servers, so member 2 and coach 2 are different people: the lists must take
-- a name from the right table.

SET @demo_now = COALESCE(@demo_now, NOW());
SET @demo_day = DATE(@demo_now);

SET NAMES utf8mb4;

-- ---------------------------------------------------------------- academy_a
USE academy_a;

INSERT INTO config_stu_level (m_no, m_img) VALUES
  (1, '1'), (2, '2'), (3, '3'), (4, '4'), (5, '5'), (6, '6'), (7, '7'),
  (13, 'master');

INSERT INTO members (m_no, m_academy, m_id, m_pw, m_stu_type, m_stu_level, m_name, m_ftp) VALUES
  (1, '1', 'student1', 'demo1234', 1, 3,  '김민준', '1'),
  (2, '1', 'student2', 'demo1234', 1, 5,  '이서연', '0'),
  (3, '1', 'parent1',  'demo1234', 2, 3,  '박지훈', '1'),
  (4, '1', 'student3', 'demo1234', 1, 13, '최똠이', '1');

INSERT INTO coach (m_no, m_academy, m_type, m_name) VALUES
  (1, '1', 5, '김선생'),
  (2, '1', 9, '이원장'),
  (3, '1', 3, '박조교'),
  (4, '2', 5, '최선생');

-- 김민준: 23 study days up to yesterday (two pages of the homework list).
-- Every third day has a second recording, every seventh a third; on the
-- fifth day back the first recording was deleted.
INSERT INTO app_list (m_academy, m_members, m_appdate,
    m_item1, m_item1_time, m_item12, m_item12_time, m_item13, m_item13_time,
    m_item2, m_item21, m_item22, m_item23, m_item3, m_item4,
    m_apply1, m_apply2, m_apply3, m_text, m_date, m_modify_date)
  WITH RECURSIVE days(n) AS (SELECT 23 UNION ALL SELECT n - 1 FROM days WHERE n > 1)
  SELECT '1', 1, @demo_day - INTERVAL n DAY,
    IF(n = 5, '', CONCAT('1_', DATE_FORMAT(@demo_day - INTERVAL n DAY, '%Y%m%d'), '190512.wav')),
    IF(n = 5, '', CAST(2 + n % 4 AS CHAR)),
    IF(n % 3 = 0, CONCAT('1_', DATE_FORMAT(@demo_day - INTERVAL n DAY, '%Y%m%d'), '193020.wav'), NULL),
    IF(n % 3 = 0, CAST(1 + n % 3 AS CHAR), NULL),
    IF(n % 7 = 0, CONCAT('1_', DATE_FORMAT(@demo_day - INTERVAL n DAY, '%Y%m%d'), '200145.wav'), NULL),
    IF(n % 7 = 0, '4', NULL),
    CAST((n % 4 + 1) + (n % 3 + 2) + (n % 5) AS CHAR),
    CAST(n % 4 + 1 AS CHAR), CAST(n % 3 + 2 AS CHAR), CAST(n % 5 AS CHAR),
    CAST(10 + n % 7 AS CHAR), CAST(20 + n % 10 AS CHAR),
    IF(n % 2 = 0, '완료', '미완료'), IF(n % 3 = 0, 'A', 'B'), '확인',
    CASE n % 4 WHEN 0 THEN '발음이 많이 좋아졌어요' WHEN 1 THEN '억양 연습이 더 필요해요' ELSE NULL END,
    @demo_day - INTERVAL n DAY + INTERVAL 20 HOUR,
    IF(n = 5, @demo_day - INTERVAL n DAY + INTERVAL 21 HOUR, NULL)
  FROM days ORDER BY n DESC;

-- 이서연 (active-mode FTP): three days back all three slots, yesterday one,
-- today two, so the next save of today goes into slot 3.
INSERT INTO app_list (m_academy, m_members, m_appdate,
    m_item1, m_item1_time, m_item12, m_item12_time, m_item13, m_item13_time,
    m_item2, m_item21, m_item22, m_item23, m_item3, m_item4,
    m_apply1, m_apply2, m_apply3, m_text, m_date) VALUES
  ('1', 2, @demo_day - INTERVAL 3 DAY,
    CONCAT('2_', DATE_FORMAT(@demo_day - INTERVAL 3 DAY, '%Y%m%d'), '083011.wav'), '3',
    CONCAT('2_', DATE_FORMAT(@demo_day - INTERVAL 3 DAY, '%Y%m%d'), '085502.wav'), '5',
    CONCAT('2_', DATE_FORMAT(@demo_day - INTERVAL 3 DAY, '%Y%m%d'), '091540.wav'), '2',
    '9', '3', '3', '3', '25', '30', '완료', 'A', '확인', '세 번 모두 잘했어요',
    @demo_day - INTERVAL 3 DAY + INTERVAL 9 HOUR + INTERVAL 20 MINUTE),
  ('1', 2, @demo_day - INTERVAL 1 DAY,
    CONCAT('2_', DATE_FORMAT(@demo_day - INTERVAL 1 DAY, '%Y%m%d'), '201000.wav'), '4',
    NULL, NULL, NULL, NULL,
    '4', '2', '1', '1', '12', '15', '미완료', 'B', '', NULL,
    @demo_day - INTERVAL 1 DAY + INTERVAL 20 HOUR + INTERVAL 15 MINUTE),
  ('1', 2, @demo_day,
    CONCAT('2_', DATE_FORMAT(@demo_day, '%Y%m%d'), '000500.wav'), '3',
    CONCAT('2_', DATE_FORMAT(@demo_day, '%Y%m%d'), '001200.wav'), '2',
    NULL, NULL,
    '6', '2', '3', '1', '15', '20', NULL, NULL, NULL, NULL,
    @demo_day + INTERVAL 13 MINUTE);

-- Materials of branch 1. Level 3 (김민준) sees 1|3|5, 3|7, the all-levels
-- entry, "It's ..." and the 21 dictation sets (more than one page); it
-- does not see 13, 2|4 or 1|33.
INSERT INTO da_list (m_academy, m_level, m_title,
    m_file1, m_file1name, m_size1, m_file2, m_file2name, m_size2,
    m_file3, m_file3name, m_size3)
  WITH RECURSIVE sets(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM sets WHERE n < 21)
  SELECT '1', '3', CONCAT('받아쓰기 연습 ', n, '회'),
    CONCAT('1_dictation_', LPAD(n, 2, '0'), '.mp3'), CONCAT('받아쓰기', n, '.mp3'), '8',
    '', '', '', '', '', ''
  FROM sets ORDER BY n;

INSERT INTO da_list (m_academy, m_level, m_title,
    m_file1, m_file1name, m_size1, m_file2, m_file2name, m_size2,
    m_file3, m_file3name, m_size3) VALUES
  ('1', '1|3|5', '초급 회화 1과 교재',
    '1_textbook_01.pdf', '초급회화_1과.pdf', '35',
    '1_listening_01.mp3', '1과 듣기.mp3', '48', '', '', ''),
  ('1', '3|7', '중급 문법 정리',
    '1_grammar_mid.pdf', '중급문법 정리.pdf', '20', '', '', '', '', '', ''),
  ('1', '13', '고급 작문 예시',
    '1_writing_adv.pdf', '고급작문.pdf', '16', '', '', '', '', '', ''),
  ('1', '2|4', '레벨 2 단어장',
    '1_voca_l2.pdf', '단어장_레벨2.pdf', '12', '', '', '', '', '', ''),
  ('1', '1|33', '특별반 자료',
    '1_special.pdf', '특별반.pdf', '10', '', '', '', '', '', ''),
  ('1', '3', 'It''s 영어 동화 "아기돼지"',
    '1_story_pigs.pdf', '아기돼지 삼형제.pdf', '24',
    '1_story_pigs.mp3', '아기돼지 낭독.mp3', '64', '', '', ''),
  ('1', '1|2|3|4|5|6|7|13', '발음 연습 자료 모음',
    '1_pron_guide.pdf', '발음 가이드.pdf', '18',
    '1_pron_vowels.mp3', '모음 발음.mp3', '40',
    '1_pron_consonants.mp3', '자음 발음.mp3', '44');

-- Messages of branch 1. Older filler notices from 김선생 first (the received
-- list of 김민준 then has two pages), the recent ones after them.
INSERT INTO mess_list (m_academy, m_seid, m_reid, m_type1, m_type2, m_type3, m_type4,
    m_title, m_text, m_date, m_modify_date, m_view)
  WITH RECURSIVE notes(n) AS (SELECT 21 UNION ALL SELECT n - 1 FROM notes WHERE n > 1)
  SELECT '1', 1, 1, 1, 0, 1, 0,
    CONCAT('단어 시험 범위 안내 (', 22 - n, '주차)'),
    CONCAT(22 - n, '주차 단어 시험은 교재 ', 22 - n, '과 전체입니다.'),
    @demo_now - INTERVAL (n + 7) DAY,
    @demo_now - INTERVAL (n + 6) DAY, 1
  FROM notes ORDER BY n DESC;

INSERT INTO mess_list (m_academy, m_seid, m_reid, m_type1, m_type2, m_type3, m_type4,
    m_title, m_text, m_file1, m_file1name, m_size1, m_date, m_modify_date, m_view) VALUES
  -- 김선생 -> 김민준, deleted by the student: no longer in his received list.
  ('1', 1, 1, 1, 0, 1, 0, '지난 주 공지', '지난 주 공지입니다.',
    NULL, NULL, NULL, @demo_now - INTERVAL 6 DAY, @demo_now - INTERVAL 6 DAY, 0),
  -- 김민준 -> 김선생, opened by the coach.
  ('1', 1, 1, 0, 1, 0, 1, '숙제 질문 있습니다',
    '선생님, 3과 숙제에서 두 번째 문장은 어떻게 읽나요?',
    NULL, NULL, NULL, @demo_now - INTERVAL 5 DAY, @demo_now - INTERVAL 4 DAY, 1),
  -- 이원장 -> 김민준, already opened.
  ('1', 2, 1, 1, 0, 1, 0, '출석 확인',
    '이번 달 출석률이 아주 좋습니다. 계속 열심히 하세요!',
    NULL, NULL, NULL, @demo_now - INTERVAL 4 DAY, @demo_now - INTERVAL 3 DAY, 1),
  -- 이서연 (member 2) -> 김민준: sender name comes from members.
  ('1', 2, 1, 1, 0, 0, 1, '같이 스터디 할래?',
    '토요일 오전에 같이 말하기 연습해요.',
    NULL, NULL, NULL, @demo_now - INTERVAL 3 DAY, NULL, 1),
  -- 김민준 -> 이원장 with a small text attachment (under 1 KB: size 0).
  ('1', 1, 2, 0, 1, 0, 1, '결석 사유서 제출합니다',
    '지난 화요일 결석 사유서를 첨부합니다.',
    '1_20241002153012_q0we1rty2u6iop.txt', '결석사유서.txt', '0',
    @demo_now - INTERVAL 2 DAY, NULL, 1),
  -- 김민준 -> nobody (no recipient chosen).
  ('1', 1, NULL, 0, 1, 0, 1, '받는이 없는 쪽지', '받는이를 고르지 않았어요.',
    NULL, NULL, NULL, @demo_now - INTERVAL 2 DAY, NULL, 1),
  -- 김선생 -> 김민준, unread, with a PDF attachment.
  ('1', 1, 1, 1, 0, 1, 0, '이번 주 숙제 안내',
    '이번 주 숙제는 3과 본문 녹음입니다.\n첨부한 안내문을 꼭 읽어 보세요.\n"천천히, 또박또박" 읽는 것이 중요해요.',
    '1_20241003100000_lkjh4g9fdsa57zx.pdf', '숙제 안내문.pdf', '12',
    @demo_now - INTERVAL 1 DAY, NULL, 1),
  -- 김선생 -> 김민준, unread, with a listening file.
  ('1', 1, 1, 1, 0, 1, 0, '듣기 숙제 파일',
    'It''s the listening file for lesson 3. 세 번 들어 보세요.',
    '1_20241003100500_cvb2u6iop3lkjh4.mp3', '듣기 숙제 3과.mp3', '32',
    @demo_now - INTERVAL 5 HOUR, NULL, 1),
  -- 김선생 -> 이서연, with an attachment.
  ('1', 1, 2, 1, 0, 1, 0, '발음 교정 자료',
    '서연 학생, 첨부 자료로 모음 발음을 연습해 보세요.',
    '1_20241004090000_po3lkjh4g9fdsa5.pdf', '모음 교정.pdf', '15',
    @demo_now - INTERVAL 1 DAY, NULL, 1),
  -- 최똠이 -> 김선생.
  ('1', 4, 1, 0, 1, 0, 1, '똠양꿍 말하기 주제', '다음 발표 주제를 음식으로 해도 될까요?',
    NULL, NULL, NULL, @demo_now - INTERVAL 1 DAY, NULL, 1);

-- ---------------------------------------------------------------- academy_b
USE academy_b;

INSERT INTO config_stu_level (m_no, m_img) VALUES
  (1, '1'), (2, '2'), (3, '3'), (4, '4'), (5, '5'), (6, '6'), (7, '7'),
  (13, 'master');

-- "student1" exists in branches 2 and 3 with the same password: the branch
-- chosen at login decides who logs in.
INSERT INTO members (m_no, m_academy, m_id, m_pw, m_stu_type, m_stu_level, m_name, m_ftp) VALUES
  (1, '2', 'student1', 'demo1234', 1, 1,  '최수아', '1'),
  (2, '3', 'student1', 'demo1234', 1, 7,  '정예준', '1'),
  (3, '4', 'student4', 'demo1234', 1, 2,  '강하은', '0'),
  (4, '5', 'student5', 'demo1234', 1, 3,  '윤도윤', '1'),
  (5, '2', 'parent2',  'demo1234', 2, 3,  '장지우', '1'),
  (6, '2', 'student2', 'demo1234', 1, 13, '한지민', '1');

INSERT INTO coach (m_no, m_academy, m_type, m_name) VALUES
  (1, '2', 5, '정선생'),
  (2, '3', 7, '한선생'),
  (3, '2', 2, '오조교'),
  (4, '4', 5, '서선생'),
  (5, '5', 9, '문원장'),
  (6, '2', 6, '배선생');

INSERT INTO app_list (m_academy, m_members, m_appdate,
    m_item1, m_item1_time, m_item12, m_item12_time, m_item13, m_item13_time,
    m_item2, m_item21, m_item22, m_item23, m_item3, m_item4,
    m_apply1, m_apply2, m_apply3, m_text, m_date) VALUES
  ('2', 1, @demo_day - INTERVAL 2 DAY,
    CONCAT('1_', DATE_FORMAT(@demo_day - INTERVAL 2 DAY, '%Y%m%d'), '180000.wav'), '3',
    NULL, NULL, NULL, NULL, '5', '2', '2', '1', '10', '10', '완료', 'A', '', '좋아요',
    @demo_day - INTERVAL 2 DAY + INTERVAL 18 HOUR + INTERVAL 10 MINUTE),
  ('2', 1, @demo_day - INTERVAL 1 DAY,
    CONCAT('1_', DATE_FORMAT(@demo_day - INTERVAL 1 DAY, '%Y%m%d'), '181500.wav'), '4',
    CONCAT('1_', DATE_FORMAT(@demo_day - INTERVAL 1 DAY, '%Y%m%d'), '183000.wav'), '2',
    NULL, NULL, '7', '3', '2', '2', '14', '12', '미완료', 'B', '', NULL,
    @demo_day - INTERVAL 1 DAY + INTERVAL 18 HOUR + INTERVAL 40 MINUTE),
  ('3', 2, @demo_day - INTERVAL 1 DAY,
    CONCAT('2_', DATE_FORMAT(@demo_day - INTERVAL 1 DAY, '%Y%m%d'), '210000.wav'), '5',
    NULL, NULL, NULL, NULL, '3', '1', '1', '1', '30', '25', '완료', 'A', '', '억양 최고',
    @demo_day - INTERVAL 1 DAY + INTERVAL 21 HOUR + INTERVAL 8 MINUTE),
  ('4', 3, @demo_day - INTERVAL 4 DAY,
    CONCAT('3_', DATE_FORMAT(@demo_day - INTERVAL 4 DAY, '%Y%m%d'), '170000.wav'), '2',
    NULL, NULL, NULL, NULL, '2', '1', '1', '0', '8', '5', NULL, NULL, NULL, NULL,
    @demo_day - INTERVAL 4 DAY + INTERVAL 17 HOUR + INTERVAL 5 MINUTE),
  ('5', 4, @demo_day - INTERVAL 1 DAY,
    CONCAT('4_', DATE_FORMAT(@demo_day - INTERVAL 1 DAY, '%Y%m%d'), '160000.wav'), '3',
    NULL, NULL, NULL, NULL, '6', '2', '2', '2', '11', '9', '완료', 'A', '', NULL,
    @demo_day - INTERVAL 1 DAY + INTERVAL 16 HOUR + INTERVAL 6 MINUTE);

INSERT INTO da_list (m_academy, m_level, m_title,
    m_file1, m_file1name, m_size1, m_file2, m_file2name, m_size2,
    m_file3, m_file3name, m_size3) VALUES
  ('2', '1|3|5', '분당점 기초 회화',
    '2_basic_talk.pdf', '기초 회화.pdf', '30', '2_basic_talk.mp3', '기초 회화 듣기.mp3', '56', '', '', ''),
  ('2', '13', '분당점 심화 토론',
    '2_debate.pdf', '심화 토론.pdf', '22', '', '', '', '', '', ''),
  ('3', '3|7', '일산점 중급 독해',
    '3_reading_mid.pdf', '중급 독해.pdf', '26', '', '', '', '', '', ''),
  ('3', '7', '일산점 말하기 대본',
    '3_script.pdf', '말하기 대본.pdf', '14', '3_script.mp3', '대본 낭독.mp3', '40', '', '', ''),
  ('4', '2|4', '목동점 파닉스',
    '4_phonics.pdf', '파닉스.pdf', '18', '', '', '', '', '', ''),
  ('5', '3', '대치점 단어 테스트',
    '5_voca_test.pdf', '단어 테스트.pdf', '11', '', '', '', '', '', '');

INSERT INTO mess_list (m_academy, m_seid, m_reid, m_type1, m_type2, m_type3, m_type4,
    m_title, m_text, m_file1, m_file1name, m_size1, m_date, m_modify_date, m_view) VALUES
  ('2', 1, 1, 1, 0, 1, 0, '분당점 수업 안내', '다음 주 월요일부터 수업 시간이 바뀝니다.',
    '2_20241005120000_fdsa57zxcvb2u6i.pdf', '시간표.pdf', '9',
    @demo_now - INTERVAL 2 DAY, NULL, 1),
  ('2', 1, 1, 0, 1, 0, 1, '시간표 확인했습니다', '감사합니다!',
    NULL, NULL, NULL, @demo_now - INTERVAL 1 DAY, NULL, 1),
  ('3', 2, 2, 1, 0, 1, 0, '일산점 발표 자료', '발표 대본을 첨부합니다.',
    '3_20241006083000_op3lkjh4g9fdsa5.mp3', '발표 대본 낭독.mp3', '28',
    @demo_now - INTERVAL 3 DAY, @demo_now - INTERVAL 2 DAY, 1),
  ('4', 4, 3, 1, 0, 1, 0, '목동점 공지', '이번 주 금요일은 휴강입니다.',
    NULL, NULL, NULL, @demo_now - INTERVAL 1 DAY, NULL, 1),
  ('5', 5, 4, 1, 0, 1, 0, '대치점 상담 안내', '학부모 상담 주간입니다.',
    NULL, NULL, NULL, @demo_now - INTERVAL 1 DAY, NULL, 1);
